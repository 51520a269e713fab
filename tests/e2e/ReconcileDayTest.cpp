// A business day with every fault the day's reconciliation must report, made
// by the real programs: a host killed with requests received and unwritten
// and a request written whose reply then comes after the restart, a refused
// duplicate, a reply of no request, a connection lost with an answer due,
// a request the client never executes. `kestrel-dbf reconcile` must list
// exactly those, each once in its group.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>

#include "DbCommands.h"
#include "dbf/DataDefineUnit.h"
#include "host/ExitCodes.h"
#include "platform/Gbk.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/e2e/Chain.h"
#include "support/messaging/Eventually.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kTimeout = 60s;

std::string Source(const std::string& path) {
  return std::string(std::getenv("KESTREL_SOURCE_DIR")) + "/" + path;
}

ChainSettings DaySettings(const TempDir& dir, const std::string& scenario) {
  ChainSettings settings;
  settings.work_dir = dir.path();
  settings.scenario = Source(scenario);
  settings.accounts = Source("scripts/demo-data/accounts.txt");
  settings.norv_args = {"--poll-ms", "20"};
  return settings;
}

std::int32_t RecordCount(const std::string& path) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  return dbf.RecordCount();
}

bool LogHas(TChain& chain, const std::string& category, const std::string& utf8_text) {
  return chain.TaskLog(category).find(platform::Utf8ToGbk(utf8_text)) != std::string::npos;
}

std::string ConnectionString(TChain& chain) {
  std::ifstream in(chain.ConnectionStringFile());
  std::string line;
  std::getline(in, line);
  return line;
}

// The group and sender id of each listed line of the CSV report.
std::multiset<std::pair<std::string, std::string>> Listed(const std::string& csv) {
  std::multiset<std::pair<std::string, std::string>> listed;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) {
    const std::size_t comma = line.find(',');
    listed.insert(
        {line.substr(0, comma), line.substr(comma + 1, line.find(',', comma + 1) - comma - 1)});
  }
  return listed;
}

void AppendReplyOfNoRequest(const std::string& answer_file) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, answer_file);
  dbf.Append();
  dbf.FieldByName("SBDM").SetAsInteger(0);
  dbf.FieldByName("CXLX").SetAsString("0");
  dbf.FieldByName("WBZDYXH").SetAsInteger(99999);
  dbf.FieldByName("YDZS").SetAsInteger(0);
  dbf.Post();
}

TEST(ReconcileDay, ListsEachOpenRequestOnceInItsGroup) {
  TempDir dir;
  ChainSettings settings = DaySettings(dir, "tests/e2e/data/reconcile-1.scn");
  // The writer pauses after each record, so that a kill finds requests
  // received and not yet written.
  settings.task_settings = {{"iReqSendedWait", "500"}};
  TChain chain(settings);

  // First run, the client not running: 4001 being written, its duplicate
  // refused, 4003 and 4004 received; then the host is killed.
  chain.StartArServer();
  chain.StartHost();
  ASSERT_TRUE(Eventually(
      [&] {
        return LogHas(chain, "request", "isendid=4001") &&
               LogHas(chain, "COM", "SenderID[4001]功能号[701]应答:") &&
               LogHas(chain, "COM", "SenderID[4004]");
      },
      kTimeout))
      << chain.TaskLog("COM");
  chain.Host().Signal(SIGKILL);
  ASSERT_TRUE(chain.Host().WaitForExit(10s));
  const int port = chain.ArPort();
  chain.KillArServer();

  // The client executes 4001 while the task is down.
  chain.StartNorv();
  ASSERT_TRUE(Eventually([&] { return RecordCount(chain.AnswerFile()) == 1; }, kTimeout));

  // Second run: the old reply is marked F, 4010 is answered, a reply of no
  // request is marked F too.
  tools::SetSetting(ConnectionString(chain), 1, "iReqSendedWait", "10");
  chain.StartArServer(port, Source("tests/e2e/data/reconcile-2.scn"));
  chain.StartHost();
  ASSERT_TRUE(
      Eventually([&] { return LogHas(chain, "COM", "SenderID[4010]功能号[701]应答:"); }, kTimeout));
  ASSERT_TRUE(
      Eventually([&] { return LogHas(chain, "Deal", "未匹配到isendid=[4001]"); }, kTimeout));
  AppendReplyOfNoRequest(chain.AnswerFile());
  ASSERT_TRUE(
      Eventually([&] { return LogHas(chain, "Deal", "未匹配到isendid=[99999]"); }, kTimeout))
      << platform::GbkToUtf8(chain.TaskLog("Deal") + chain.TaskLog("error"));

  // 4020 is written with the client stopped; the server goes; the client's
  // reply then makes an answer that cannot be sent.
  ASSERT_EQ(chain.StopNorv(), 0);
  chain.KillArServer();
  chain.StartArServer(port, Source("tests/e2e/data/reconcile-3.scn"));
  ASSERT_TRUE(Eventually([&] { return LogHas(chain, "request", "isendid=4020"); }, kTimeout));
  chain.KillArServer();
  chain.StartNorv();
  ASSERT_TRUE(Eventually(
      [&] { return LogHas(chain, "COM", "SenderID[4020]功能号[701]应答发送失败:"); }, kTimeout))
      << chain.TaskLog("COM");
  ASSERT_EQ(chain.StopNorv(), 0);

  // 4030 is written and never executed; the day ends.
  chain.StartArServer(port, Source("tests/e2e/data/reconcile-4.scn"));
  ASSERT_TRUE(Eventually([&] { return LogHas(chain, "request", "isendid=4030"); }, kTimeout));
  ASSERT_EQ(chain.StopHost(), 0);

  const CommandResult result = RunCommand(
      QuoteArgument(HostProcess::BinPath("kestrel-dbf")) + " reconcile --connection-string-file " +
      QuoteArgument(chain.ConnectionStringFile()) + " --log-dir " +
      QuoteArgument(chain.TaskLogDir()) + " --format csv 2>" + QuoteArgument(dir.File("notes")));
  EXPECT_EQ(result.exit_code, kExitOpen) << result.output;
  const std::multiset<std::pair<std::string, std::string>> expected = {
      {"executed-no-answer", "4001"}, {"not-executed", "4030"}, {"not-written", "4003"},
      {"not-written", "4004"},        {"not-sent", "4020"},     {"refused", "4001"},
      {"unknown-reply", "99999"},
  };
  EXPECT_EQ(Listed(result.output), expected) << result.output;
  for (const char* figure :
       {"\nreceived,7\n", "\nwritten,4\n", "\nexecuted,3\n", "\nanswered by a reply,1\n",
        "\nanswered with an error,1\n", "\nopen,5\n", "\nanswered twice,0\n"}) {
    EXPECT_NE(result.output.find(figure), std::string::npos) << figure << result.output;
  }
}

// The demo's day: every request answered, nothing listed but the two
// unsupported functions' refusals, which are answers.
TEST(ReconcileDay, TheDemoDayHasNothingOpen) {
  TempDir dir;
  TChain chain(DaySettings(dir, "scripts/demo-data/demo.scn"));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(kTimeout), 0) << chain.ArServer().Stdout();
  ASSERT_EQ(chain.StopHost(), 0);
  ASSERT_EQ(chain.StopNorv(), 0);

  const std::string reconcile = QuoteArgument(HostProcess::BinPath("kestrel-dbf")) +
                                " reconcile --connection-string-file " +
                                QuoteArgument(chain.ConnectionStringFile()) + " --format csv";
  const CommandResult files_only = RunCommand(reconcile);
  EXPECT_EQ(files_only.exit_code, kExitDone) << files_only.output;
  EXPECT_TRUE(Listed(files_only.output).empty()) << files_only.output;
  EXPECT_NE(files_only.output.find("\nanswered by a reply,19\n"), std::string::npos)
      << files_only.output;

  const CommandResult with_log =
      RunCommand(reconcile + " --log-dir " + QuoteArgument(chain.TaskLogDir()));
  EXPECT_EQ(with_log.exit_code, kExitDone) << with_log.output;
  const std::multiset<std::pair<std::string, std::string>> refused = {{"refused", "1050"},
                                                                      {"refused", "1051"}};
  EXPECT_EQ(Listed(with_log.output), refused) << with_log.output;
  EXPECT_NE(with_log.output.find("\nreceived,21\n"), std::string::npos) << with_log.output;
}

}  // namespace
}  // namespace kestrel::test
