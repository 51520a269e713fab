// The demo scenario with the Windows build: the Linux AR server and
// batch-order simulators, kestrel-xferhost.exe with kestrel.dll and
// Q7SDK.dll under Wine, the database through Wine's odbc32 (SQLite, and the
// PostgreSQL fixture). Run from the win32 suite, which names the Windows
// build in KESTREL_WIN32_BUILD_DIR and starts its wineserver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "RestartScenarios.h"
#include "TwoTasks.h"
#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/db/PostgresServer.h"
#include "support/e2e/Chain.h"
#include "support/e2e/StartFailures.h"
#include "support/messaging/TestArServer.h"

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

// Every start-up failure ends the Windows host as it ends the Linux one:
// nothing thrown across the library's boundary, the line, exit code 1.
class WineStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(WineStartFailure, EndsTheHostWithExitCodeOneAfterTheLine) {
  TempDir dir;
  ExpectStartFailure(WineSettings(dir), dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryCause, WineStartFailure, testing::ValuesIn(StartFailureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WineEndToEnd, AfterARestartAReusedSenderIdIsAnsweredByTheClientNeverByTheOldReply) {
  TempDir dir;
  RunRestartBehindTheClient(WineSettings(dir), kScenarioTimeout);
}

TEST(WineEndToEnd, TwoTasksInOneHostEachAnswerTheirOwnServerAndKeepApart) {
  TempDir dir;
  RunTwoTasksInOneHost(WineSettings(dir), kScenarioTimeout);
}

// The task's clock is the system's local time. With TZ=Australia/Brisbane
// in the host's environment (Wine takes its system time zone from it, the C
// runtime does not understand it and reads UTC) the task log's file date and
// line times are Brisbane's: UTC+10, without daylight saving.
TEST(WineEndToEnd, TheTaskClockIsTheSystemsLocalTimeNotTheRuntimesReadingOfTz) {
  TempDir dir;
  ChainSettings settings = WineSettings(dir);
  settings.task_settings.push_back({"ARPort", "0"});  // the start fails at once
  settings.host_environment = {"TZ=Australia/Brisbane"};
  TChain chain(std::move(settings));
  const auto brisbane_now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                std::chrono::hours(10));
  };
  const std::time_t before = brisbane_now();
  chain.StartHost();
  ASSERT_TRUE(chain.Host().WaitForExit(kScenarioTimeout)) << chain.Host().Stdout();
  const std::time_t after = brisbane_now();

  // The file of the version line, named with the local date, and the line's time.
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(chain.TaskLogDir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("KESTREL_COM_", 0) == 0) found = entry.path().string();
  }
  ASSERT_FALSE(found.empty()) << chain.TaskLogDir();
  std::ifstream file(found);
  std::string first_line;
  std::getline(file, first_line);
  ASSERT_GE(first_line.size(), 6u) << first_line;
  const int logged = std::stoi(first_line.substr(0, 2)) * 3600 +
                     std::stoi(first_line.substr(2, 2)) * 60 + std::stoi(first_line.substr(4, 2));
  bool matched = false;
  for (std::time_t t = before - 1; t <= after + 1 && !matched; ++t) {
    std::tm utc{};
    gmtime_r(&t, &utc);  // Brisbane's wall clock, shifted by hand above
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    matched = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec == logged &&
              found.find(std::string("KESTREL_COM_") + date + ".log") != std::string::npos;
  }
  EXPECT_TRUE(matched) << found << ": " << first_line;
}

TEST(WineEndToEnd, AClientThatStartsItsReplyFilesAfreshIsHeard) {
  TempDir dir;
  RunClientStartingItsFilesAfresh(WineSettings(dir), kScenarioTimeout);
}

// One figures line of the host after an unload.
struct CycleFigures {
  long handles = 0, threads = 0, threads_before = 0;
  long long private_bytes = 0;
  bool unloaded = false;
};

std::vector<CycleFigures> CyclesOf(const std::string& host_stderr) {
  static const std::regex line(
      R"(after cycle \d+ of \d+: (\d+) handles, (\d+) private bytes, (\d+) threads )"
      R"(\(before the first load: \d+ handles, \d+ private bytes, (\d+) threads\), )"
      R"(task library (unloaded|still loaded))");
  std::vector<CycleFigures> cycles;
  for (std::sregex_iterator it(host_stderr.begin(), host_stderr.end(), line), end; it != end;
       ++it) {
    const std::smatch& m = *it;
    cycles.push_back(
        {std::stol(m[1]), std::stol(m[3]), std::stol(m[4]), std::stoll(m[2]), m[5] == "unloaded"});
  }
  return cycles;
}

// From the second cycle on the process's handles and private bytes stay
// where they were after the second (the first cycle loads what stays: the
// messaging library, the database driver, the system's own libraries), and
// every unload leaves the threads of before the first load. The slack is for
// the one lock of the C++ runtime that the library cannot release, the
// unwinder's, which keeps a system event once exceptions were thrown on two
// threads at once.
void ExpectFlatFigures(const std::vector<CycleFigures>& cycles, std::size_t expected,
                       const std::string& outputs) {
  constexpr long kHandleSlack = 2;
  constexpr long long kPrivateBytesSlack = 1 << 20;
  ASSERT_EQ(cycles.size(), expected) << outputs;
  for (const CycleFigures& c : cycles) {
    std::cout << "after a cycle: " << c.handles << " handles, " << c.private_bytes
              << " private bytes, " << c.threads << " threads (" << c.threads_before
              << " before the first load)\n";
    EXPECT_TRUE(c.unloaded) << outputs;
    EXPECT_EQ(c.threads, c.threads_before) << outputs;
  }
  // Linked without releasing the threads library's key lock, each load
  // leaves its two semaphores: the known leak, expected then.
  const char* leak = std::getenv("KESTREL_KEY_LOCK_LEAK_HANDLES");
  const long leak_per_load = leak != nullptr && *leak != '\0' ? std::stol(leak) : 0;
  for (std::size_t i = 2; i < cycles.size(); ++i) {
    const long expected_leak = static_cast<long>(i - 1) * leak_per_load;
    EXPECT_LE(cycles[i].handles - cycles[1].handles, expected_leak + kHandleSlack) << outputs;
    EXPECT_GE(cycles[i].handles - cycles[1].handles, expected_leak) << outputs;
    EXPECT_LE(cycles[i].private_bytes - cycles[1].private_bytes, kPrivateBytesSlack) << outputs;
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The host loads, runs, stops and unloads the task several times in one
// process, each time with a full start-up against an AR server that takes
// every login and sends nothing: after each unload the library is gone, its
// threads with it, and the figures stay flat.
TEST(WineEndToEnd, LoadUnloadCyclesLeaveNothingBehind) {
  constexpr int kCycles = 6;
  TestArServer ar;
  TempDir dir;
  ChainSettings settings = WineSettings(dir);
  settings.task_settings.push_back({"ARPort", std::to_string(ar.port())});
  settings.host_args = {"--cycles", std::to_string(kCycles), "--run-for", "3"};
  TChain chain(std::move(settings));
  chain.StartHost();
  const auto exit_code = chain.Host().WaitForExit(kScenarioTimeout);
  chain.SaveOutputs();
  const std::string outputs =
      "see " + chain.WorkDir() + "\n--- host ---\n" + chain.Host().Stdout() + chain.Host().Stderr();
  ASSERT_EQ(exit_code, 0) << outputs;

  const std::string host = chain.Host().Stdout();
  EXPECT_EQ(Count(host, "初始化完毕"), kCycles) << outputs;
  EXPECT_EQ(host.find("异常停止运行"), std::string::npos) << outputs;
  ExpectFlatFigures(CyclesOf(chain.Host().Stderr()), kCycles, outputs);
}

// The same cycles under traffic: each load runs the demo scenario (error
// answers, multi-row answers, the target path), carried by the batch-order
// simulator, against an AR server that runs it once for each login. The
// client and the day's files live on across the cycles, as across a
// restart mid-day. With `keep_threads` the host keeps its worker threads in
// a pool across the unloads; each call of the task releases the record that
// the library's threads library keeps of its thread when it returns.
void RunCyclesUnderTraffic(bool keep_threads) {
  constexpr int kCycles = 5;
  constexpr int kDemoRecords = 19;  // request records the demo has the client execute
  TempDir dir;
  ChainSettings settings = WineSettings(dir);
  // Long enough for the demo on a loaded machine: a cycle's scenario must be
  // answered before its stop.
  settings.host_args = {"--cycles", std::to_string(kCycles), "--run-for", "8"};
  if (keep_threads) settings.host_args.push_back("--keep-threads");
  TChain chain(std::move(settings));
  // A session more than there are cycles: the server stays up through the
  // last cycle's stop, as through the others' (with the server gone, the
  // task's state monitor would try to reconnect until the stop).
  chain.StartArServer(std::nullopt, std::nullopt, {"--sessions", std::to_string(kCycles + 1)});
  chain.StartNorv();
  chain.StartHost();
  const auto host_exit = chain.Host().WaitForExit(kCycles * kScenarioTimeout);
  chain.KillArServer();
  chain.StopNorv();
  chain.SaveOutputs();
  const std::string outputs = "see " + chain.WorkDir() + "\n--- AR server ---\n" +
                              chain.ArServer().Stdout() + "--- host ---\n" + chain.Host().Stdout() +
                              chain.Host().Stderr();
  ASSERT_EQ(host_exit, 0) << outputs;
  EXPECT_EQ(Count(chain.ArServer().Stdout(), "result: PASS"), kCycles) << outputs;
  EXPECT_EQ(chain.ArServer().Stdout().find("result: FAIL"), std::string::npos) << outputs;
  const std::string host = chain.Host().Stdout();
  EXPECT_EQ(Count(host, "初始化完毕"), kCycles) << outputs;
  EXPECT_EQ(host.find("异常停止运行"), std::string::npos) << outputs;
  EXPECT_NE(chain.Norv().Stdout().find("executed " + std::to_string(kCycles * kDemoRecords) +
                                       " request records"),
            std::string::npos)
      << chain.Norv().Stdout();
  ExpectFlatFigures(CyclesOf(chain.Host().Stderr()), kCycles, outputs);
}

TEST(WineEndToEnd, LoadUnloadCyclesUnderTrafficLeaveNothingBehind) { RunCyclesUnderTraffic(false); }

TEST(WineEndToEnd, LoadUnloadCyclesUnderTrafficWithKeptHostThreadsLeaveNothingBehind) {
  RunCyclesUnderTraffic(true);
}

}  // namespace
}  // namespace kestrel::test
