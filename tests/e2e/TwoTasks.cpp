#include "TwoTasks.h"

#include <gtest/gtest.h>

#include <string>

#include "ScenarioSupport.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/ZtDBF.h"
#include "platform/Gbk.h"

namespace kestrel::test {
namespace {

struct FileCounts {
  int records = 0;
  int marked = 0;
};

FileCounts Count(const std::string& path) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  FileCounts counts;
  counts.records = dbf.RecordCount();
  for (int n = 1; n <= counts.records; ++n) {
    dbf.Go(n);
    if (IsProcessedMark(dbf.FieldByName(kMarkColumn).AsString())) ++counts.marked;
  }
  return counts;
}

}  // namespace

void RunTwoTasksInOneHost(ChainSettings settings, std::chrono::seconds timeout) {
  settings.scenario = Source("scripts/demo-data/demo.scn");
  settings.accounts = Source("scripts/demo-data/accounts.txt");
  settings.tasks = 2;
  TChain chain(std::move(settings));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartOtherTasks();
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  ASSERT_EQ(chain.ArServer(2).WaitForExit(timeout), 0)
      << chain.ArServer(2).Stdout() << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  chain.StopNorv();
  chain.Norv(2).Signal(SIGTERM);
  chain.Norv(2).WaitForExit(timeout);
  chain.SaveOutputs();

  EXPECT_NE(chain.ArServer().Stdout().find("result: PASS"), std::string::npos);
  EXPECT_NE(chain.ArServer(2).Stdout().find("result: PASS"), std::string::npos);
  const std::string host = chain.Host().Stdout();
  EXPECT_EQ(host.find("初始化失败"), std::string::npos) << host;
  EXPECT_EQ(host.find("异常停止运行"), std::string::npos) << host;
  for (int task : {1, 2}) {
    SCOPED_TRACE("task " + std::to_string(task));
    const std::string tag = "[task " + std::to_string(task) + "] ";
    EXPECT_NE(host.find(tag + "初始化完毕"), std::string::npos) << host;
    HostProcess& norv = task == 1 ? chain.Norv() : chain.Norv(task);
    EXPECT_NE(norv.Stdout().find("executed 19 request records"), std::string::npos)
        << norv.Stdout();
    // Each task's own log folder, files and marks: the other's requests
    // would show as more records, unmatched replies or unmarked ones.
    const std::string deal = platform::GbkToUtf8(chain.TaskLog("Deal", task));
    EXPECT_NE(deal.find("匹配到isendid=[1060]"), std::string::npos) << deal;
    EXPECT_EQ(Count(chain.RequestFile(task)).records, 19);
    const FileCounts answers = Count(chain.AnswerFile(task));
    EXPECT_GT(answers.records, 0);
    EXPECT_EQ(answers.marked, answers.records);
  }
  EXPECT_EQ(Count(chain.AnswerFile(1)).records, Count(chain.AnswerFile(2)).records);
}

}  // namespace kestrel::test
