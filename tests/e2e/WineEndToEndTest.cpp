// The demo scenario with the Windows build: the Linux AR server and
// batch-order simulators, kestrel-xferhost.exe with kestrel.dll and
// Q7SDK.dll under Wine, the database through Wine's odbc32 (SQLite, and the
// PostgreSQL fixture). Run from the win32 suite, which names the Windows
// build in KESTREL_WIN32_BUILD_DIR and starts its wineserver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/db/PostgresServer.h"
#include "support/e2e/Chain.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kScenarioTimeout = 180s;  // Wine starts slowly on a loaded machine

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run this from the win32 suite");
  }
  return value;
}

ChainSettings WineSettings(const TempDir& dir) {
  const std::string source = Environment("KESTREL_SOURCE_DIR");
  ChainSettings s;
  s.work_dir = dir.path();
  s.scenario = source + "/scripts/demo-data/demo.scn";
  s.accounts = source + "/scripts/demo-data/accounts.txt";
  s.norv_args = {"--poll-ms", "20"};
  s.windows_build_dir = Environment("KESTREL_WIN32_BUILD_DIR");
  s.wine_run = source + "/tests/support/wine/wine-run";
  s.start_timeout = 120s;
  return s;
}

// The scenario's verdict and what the programs said about it.
void RunDemo(ChainSettings settings) {
  TChain chain(std::move(settings));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  const auto verdict = chain.WaitForArServer(kScenarioTimeout);
  const auto host_exit = chain.StopHost();
  chain.StopNorv();
  chain.SaveOutputs();
  const std::string outputs = "see " + chain.WorkDir() + "\n--- AR server ---\n" +
                              chain.ArServer().Stdout() + "--- host ---\n" + chain.Host().Stdout() +
                              chain.Host().Stderr();
  ASSERT_EQ(verdict, 0) << outputs;
  EXPECT_NE(chain.ArServer().Stdout().find("result: PASS"), std::string::npos) << outputs;
  EXPECT_EQ(host_exit, 0) << outputs;
  const std::string host = chain.Host().Stdout();
  EXPECT_NE(host.find(" 8 "), std::string::npos) << "no progress line reached the host";
  EXPECT_EQ(host.find("初始化失败"), std::string::npos) << host;
  EXPECT_EQ(host.find("异常停止运行"), std::string::npos) << host;
  EXPECT_NE(chain.Norv().Stdout().find("executed 19 request records"), std::string::npos)
      << chain.Norv().Stdout();
  // The task under Wine wrote its logs beside the host, in the work directory.
  EXPECT_NE(platform::GbkToUtf8(chain.TaskLog("Deal")).find("匹配到isendid=[1060]"),
            std::string::npos);
}

TEST(WineEndToEnd, DemoScenarioOnSqlite) {
  TempDir dir;
  RunDemo(WineSettings(dir));
}

TEST(WineEndToEnd, DemoScenarioOnPostgres) {
  PostgresServer server;
  TempDir dir;
  ChainSettings settings = WineSettings(dir);
  settings.connection_string = server.ConnectionString(server.CreateDatabase());
  RunDemo(std::move(settings));
}

}  // namespace
}  // namespace kestrel::test
