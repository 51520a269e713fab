/*
 * Drives a real AR server, task host and batch-order client through two breaks in a business day,
 * and judges them by their logs, output and exit codes. In one scenario the host restarts while a
 * written request is still unexecuted; in the other the host keeps running while the client's
 * files vanish. Both depend on order: each waits for a log line or an exit before the next program
 * starts or stops.
 */
#include "RestartScenarios.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ScenarioSupport.h"
#include "platform/Gbk.h"
#include "support/messaging/Eventually.h"

namespace kestrel::test {

void RunRestartBehindTheClient(ChainSettings settings, std::chrono::seconds timeout) {
  settings.scenario = Source("tests/e2e/data/restart-late-1.scn");
  settings.accounts = Source("tests/e2e/data/restart-accounts.txt");
  TChain chain(std::move(settings));
  chain.StartArServer();
  chain.StartHost();
  // Stopping the host before this line appears could leave no record for the client to execute
  // later. The text is plain ASCII, so it is found in the GBK log without conversion.
  const auto written = [&] {
    return chain.TaskLog("request").find("iRet=0,iFuncId=701,isendid=9001") != std::string::npos;
  };
  ASSERT_TRUE(Eventually(written, timeout)) << Outputs(chain);
  ASSERT_EQ(chain.StopHost(), 0) << Outputs(chain);

  chain.StartArServer(std::nullopt, Source("tests/e2e/data/restart-late-2.scn"));
  chain.StartHost();
  // The client must stay down until start-up ends, or it could execute 9001 first and the count of
  // 1 unexecuted record checked at the end would not hold.
  ASSERT_TRUE(chain.Host().WaitForLineContaining("初始化完毕", timeout)) << Outputs(chain);
  // The client executes the first run's record now, and the new request's
  // if it was written: the old reply comes after the new request.
  chain.StartNorv();
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  const auto freed = [&] {
    return platform::GbkToUtf8(chain.TaskLog("Deal")).find("SenderID[9001]的重启前请求已回报") !=
           std::string::npos;
  };
  ASSERT_TRUE(Eventually(freed, timeout)) << Outputs(chain);
  const std::string deal = platform::GbkToUtf8(chain.TaskLog("Deal"));
  EXPECT_NE(deal.find("未匹配到isendid=[9001]的回报行号=[1]"), std::string::npos) << deal;

  // The task logs in again to a server on the same port.
  chain.StartArServer(chain.ArPort(), Source("tests/e2e/data/restart-late-3.scn"));
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopNorv(), 0);
  // The refused request never reached the client.
  EXPECT_NE(chain.Norv().Stdout().find("executed 2 request records"), std::string::npos)
      << chain.Norv().Stdout();
  const std::string host = chain.Host().Stdout();
  EXPECT_NE(host.find("重启前的1条请求记录尚未执行"), std::string::npos) << host;
}

void RunClientStartingItsFilesAfresh(ChainSettings settings, std::chrono::seconds timeout) {
  settings.scenario = Source("tests/e2e/data/fresh-files-1.scn");
  settings.accounts = Source("scripts/demo-data/accounts.txt");
  TChain chain(std::move(settings));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopNorv(), 0);
  std::filesystem::remove(chain.AnswerFile());
  std::filesystem::remove(chain.TargetFile());

  // The host was not stopped, so the running task itself has to notice the replaced files.
  chain.StartArServer(chain.ArPort(), Source("tests/e2e/data/fresh-files-2.scn"));
  const auto written = [&] {
    return chain.TaskLog("request").find("iRet=0,iFuncId=701,isendid=8023") != std::string::npos;
  };
  ASSERT_TRUE(Eventually(written, timeout)) << Outputs(chain);
  chain.StartNorv();
  ASSERT_EQ(chain.WaitForArServer(timeout), 0) << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  chain.StopNorv();
  const std::string line =
      "RZRQ_YD" + std::to_string(TChain::kBusinessDate) + ".dbf]已被删除或替换";
  const std::string host = chain.Host().Stdout();
  // Equal first and last positions mean no repeat, but they are also equal when the text is
  // absent, hence the second check.
  EXPECT_EQ(host.find(line), host.rfind(line)) << "one line for the replacement\n" << host;
  EXPECT_NE(host.find(line), std::string::npos) << host;
}

}  // namespace kestrel::test
