#include "TwoTasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The scenario at `path` with every request on branch `branch`, written to `out`.
void WriteOnBranch(const std::string& path, int branch, const std::string& out) {
  std::ifstream in(path);
  std::ofstream written(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, function, old_branch, rest;
    if (words >> word >> function >> old_branch && word == "request") {
      std::getline(words, rest);
      line = word + " " + function + " " + std::to_string(branch) + rest;
    }
    written << line << '\n';
  }
}

// What a branch row of the monitor's grid shows once a scenario is answered.
struct BranchRow {
  std::string branch;
  int requests = 0;   // every request sent
  int processed = 0;  // every request record written
  int answers = 0;    // every answer without error
  int errors = 0;     // every error answer
};

// The requests of a scenario and how many of them expect an error answer.
BranchRow Expected(const std::string& scenario, const std::string& branch, int records) {
  BranchRow row{branch};
  row.processed = records;
  std::ifstream in(scenario);
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("request ", 0) == 0) ++row.requests;
    if (line == "expect columns error_no|error_info") ++row.errors;
  }
  row.answers = row.requests - row.errors;
  return row;
}

// The line kestrel-xferhost --print-monitor prints for a grid of these rows
// and their total.
std::string GridLine(const std::vector<BranchRow>& rows) {
  BranchRow total{"合计"};
  std::string line = "monitor grid: 营业部号, 请求总数, 已处理请求数, 应答总数, 请求错误";
  const auto add = [&line](const BranchRow& row) {
    line += " | " + row.branch + ", " + std::to_string(row.requests) + ", " +
            std::to_string(row.processed) + ", " + std::to_string(row.answers) + ", " +
            std::to_string(row.errors);
  };
  for (const BranchRow& row : rows) {
    add(row);
    total.requests += row.requests;
    total.processed += row.processed;
    total.answers += row.answers;
    total.errors += row.errors;
  }
  add(total);
  return line;
}

std::string LastLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->rfind(start, 0) == 0) return *line;
  }
  return std::string();
}

}  // namespace

void RunTwoTasksInOneHost(ChainSettings settings, std::chrono::seconds timeout) {
  settings.scenario = Source("scripts/demo-data/demo.scn");
  settings.accounts = Source("scripts/demo-data/accounts.txt");
  settings.tasks = 2;
  // The host prints what the monitor window's grid shows.
  settings.host_args.push_back("--print-monitor");
  const std::string demo = settings.scenario;
  TChain chain(std::move(settings));
  // Task 1's requests come from branch 8, task 2's from branch 9, so that
  // the one window's grid has a row of each.
  const std::string scenario = chain.Path("demo-branch8.scn");
  const std::string task2_scenario = chain.Path("task2/demo-branch9.scn");
  WriteOnBranch(demo, 8, scenario);
  WriteOnBranch(demo, 9, task2_scenario);
  chain.StartArServer(std::nullopt, scenario);
  chain.StartNorv();
  chain.StartOtherTasks({task2_scenario});
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  ASSERT_EQ(chain.ArServer(2).WaitForExit(timeout), 0)
      << chain.ArServer(2).Stdout() << Outputs(chain);
  // Both tasks' rows with every request, record and answer of each, and
  // their total, once the grid has shown the last answers.
  const std::string grid =
      GridLine({Expected(scenario, "8", Count(chain.RequestFile(1)).records),
                Expected(task2_scenario, "9", Count(chain.RequestFile(2)).records)});
  // The grid refreshes once a second: far less than this.
  constexpr std::chrono::seconds kGridShown{30};
  const bool shown =
      chain.Host().WaitForLine([&](const std::string& line) { return line == grid; }, kGridShown);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  EXPECT_TRUE(shown) << "expected " << grid << "\n" << Outputs(chain);
  // Nothing changed after, and the two initialisations gave one window.
  const std::vector<std::string> lines = chain.Host().StdoutLines();
  EXPECT_EQ(LastLineStartingWith(lines, "monitor grid:"), grid);
  EXPECT_EQ(LastLineStartingWith(lines, "monitor windows:"),
            "monitor windows: 1 (task 1 window 1, task 2 window 1)");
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
