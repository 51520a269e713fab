// The forwarding path end to end, every part a program of its own: the demo
// scenario, and the faults the path must live through.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "RestartScenarios.h"
#include "TwoTasks.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFormat.h"
#include "platform/File.h"
#include "platform/Gbk.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/e2e/Chain.h"
#include "support/e2e/StartFailures.h"
#include "support/messaging/Eventually.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kScenarioTimeout = 120s;  // generous for the sanitizer builds

std::string Source(const std::string& path) {
  return std::string(std::getenv("KESTREL_SOURCE_DIR")) + "/" + path;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

ChainSettings Settings(const TempDir& dir, const std::string& scenario,
                       const std::string& accounts = "scripts/demo-data/accounts.txt") {
  ChainSettings s;
  s.work_dir = dir.path();
  s.scenario = Source(scenario);
  s.accounts = Source(accounts);
  s.norv_args = {"--poll-ms", "20"};
  return s;
}

// Everything the programs said, for a failure message.
std::string Outputs(TChain& chain) {
  chain.SaveOutputs();
  return "--- AR server ---\n" + chain.ArServer().Stdout() + chain.ArServer().Stderr() +
         "--- host ---\n" +
         (chain.HostRunning() ? chain.Host().Stdout() + chain.Host().Stderr() : "");
}

// A reader may hand a record on again before the matcher has marked it (the
// scan starts again at the last record handed on); such a repeat finds its
// request answered. No other reply may miss its request.
void ExpectOnlyRepeatsUnmatched(const std::string& deal) {
  const std::regex unmatched(R"(未匹配到isendid=\[(-?[0-9]+)\]的回报行号=\[([0-9]+)\])");
  for (auto it = std::sregex_iterator(deal.begin(), deal.end(), unmatched);
       it != std::sregex_iterator(); ++it) {
    const std::string used =
        "匹配到isendid=[" + (*it)[1].str() + "]的回报行号为RecNum=[" + (*it)[2].str() + "]";
    EXPECT_NE(deal.find(used), std::string::npos) << it->str() << "\n" << deal;
  }
}

// The AR server's "total" row: requests, answers, errors, ok, wrong, missing.
std::vector<long> TotalRow(const std::string& arserver_out) {
  std::istringstream lines(arserver_out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != "total") continue;
    std::vector<long> cells(6, -1);
    for (long& cell : cells) words >> cell;
    return cells;
  }
  return {};
}

// The reliability figures of a fault run, from the AR server's table.
void PrintTotals(const std::string& fault, TChain& chain) {
  const std::vector<long> total = TotalRow(chain.ArServer().Stdout());
  if (total.size() != 6) return;
  std::cout << fault << ": requests " << total[0] << ", answered right " << total[3] - total[2]
            << ", answered with an error " << total[2] << ", lost " << total[5] << "\n";
}

TEST(EndToEnd, DemoScenarioIsAnsweredAsExpected) {
  TempDir dir;
  TChain chain(Settings(dir, "scripts/demo-data/demo.scn"));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  EXPECT_NE(chain.ArServer().Stdout().find("result: PASS"), std::string::npos);
  ASSERT_EQ(chain.StopHost(), 0) << chain.Host().Stderr();
  ASSERT_EQ(chain.StopNorv(), 0) << chain.Norv().Stderr();

  const std::string host = chain.Host().Stdout();
  EXPECT_EQ(host.find("异常停止运行"), std::string::npos) << host;
  EXPECT_EQ(host.find("初始化失败"), std::string::npos) << host;
  // The client's refusals reached the matcher as replies with error codes.
  const std::string deal = platform::GbkToUtf8(chain.TaskLog("Deal"));
  EXPECT_NE(deal.find("匹配到isendid=[1060]的回报行号为RecNum="), std::string::npos) << deal;
  EXPECT_NE(deal.find("error_code=[1001]"), std::string::npos);
  ExpectOnlyRepeatsUnmatched(deal);
  EXPECT_NE(chain.Norv().Stdout().find("executed 19 request records"), std::string::npos)
      << chain.Norv().Stdout();
}

TEST(EndToEnd, AnArServerKilledAndStartedAgainGetsTheLaterAnswers) {
  TempDir dir;
  TChain chain(Settings(dir, "tests/e2e/data/restart-before.scn"));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  // Both answers of the first server were sent.
  const std::regex sent(R"(SenderID\[200[12]\])");
  const auto answers_sent = [&] {
    const std::string com = chain.TaskLog("COM");
    std::size_t n = 0;
    // A line that begins with "Send", not the "SenderID" of every line.
    for (std::size_t at = com.find("]: Send"); at != std::string::npos;
         at = com.find("]: Send", at + 1)) {
      const std::string line = com.substr(at, com.find('\n', at) - at);
      n += std::regex_search(line, sent) ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(test::Eventually([&] { return answers_sent() >= 2; }, kScenarioTimeout))
      << Outputs(chain);
  ASSERT_EQ(answers_sent(), 2u) << Outputs(chain);

  const int port = chain.ArPort();
  chain.KillArServer();
  ASSERT_TRUE(chain.Host().WaitForLineContaining("Q7连接断开：", kScenarioTimeout))
      << Outputs(chain);
  chain.StartArServer(port, Source("tests/e2e/data/restart-after.scn"));
  ASSERT_TRUE(chain.Host().WaitForLineContaining("Q7连接：重新建立连接成功!", kScenarioTimeout))
      << Outputs(chain);
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  EXPECT_EQ(chain.Host().Stdout().find("异常停止运行"), std::string::npos) << Outputs(chain);
}

TEST(EndToEnd, AReplyRecordLockedLongerThanTheLockTimeOutIsMarkedOnRetryAndAnsweredOnce) {
  TempDir dir;
  TChain chain(Settings(dir, "tests/e2e/data/lock-hold.scn", "tests/e2e/data/lock-accounts.txt"));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  // The AR server fails on a second answer to the same request. The mark's
  // retries go on beside the matching; the stop would end them.
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  const auto mark = [&] {
    TZtDBF answers;
    OpenExchangeFile(answers, chain.AnswerFile());
    answers.Go(1);
    return answers.FieldByName("BYZD").AsString();
  };
  ASSERT_TRUE(test::Eventually([&] { return mark() == "X"; }, kScenarioTimeout));
  ASSERT_EQ(chain.StopHost(), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopNorv(), 0);
  EXPECT_NE(chain.Norv().Stdout().find("holding the lock of record 1"), std::string::npos)
      << chain.Norv().Stdout();

  // One failed attempt, logged with the path of the file being marked; the
  // retry after it wrote the mark.
  const std::string errors = platform::GbkToUtf8(chain.TaskLog("error"));
  EXPECT_EQ(Count(errors, "记录号[1]标记[X]向接口库[" + chain.AnswerFile() + "]打处理标志失败:"),
            1u)
      << errors;
  EXPECT_EQ(Count(errors, "加锁失败"), 1u) << errors;
  const std::string deal = platform::GbkToUtf8(chain.TaskLog("Deal"));
  EXPECT_EQ(Count(deal, "匹配到isendid=[3001]的回报行号为"), 1u) << deal;
  ExpectOnlyRepeatsUnmatched(deal);
  TZtDBF answers;
  OpenExchangeFile(answers, chain.AnswerFile());
  answers.Go(1);
  EXPECT_EQ(answers.FieldByName("WBZDYXH").AsInteger(), 3001);
  EXPECT_EQ(answers.FieldByName("BYZD").AsString(), "X");
}

TEST(EndToEnd, RequestsThatCannotBeForwardedAreEachAnsweredWithTheErrorAndNeverWritten) {
  TempDir dir;
  TChain chain(Settings(dir, "tests/e2e/data/hostile.scn"));
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  PrintTotals("requests that cannot be forwarded", chain);
  ASSERT_EQ(chain.StopHost(), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopNorv(), 0);
  EXPECT_NE(chain.Norv().Stdout().find("executed 1 request records"), std::string::npos)
      << chain.Norv().Stdout();
  const std::string host = chain.Host().Stdout();
  EXPECT_EQ(Count(host, "请求无法转发,开始以错误应答"), 1u) << host;
  EXPECT_EQ(Count(host, "请求恢复转发,此前6个请求未能转发,已以错误应答"), 1u) << host;
}

// The client is not running when the task starts, so the reply files appear
// later; the reply of a refused request is marked in them.
TEST(EndToEnd, ReplyFilesMadeAfterStartUpAreReadAndMarked) {
  TempDir dir;
  TChain chain(
      Settings(dir, "tests/e2e/data/restart-late-1.scn", "tests/e2e/data/restart-accounts.txt"));
  chain.StartArServer();
  chain.StartHost();
  ASSERT_TRUE(chain.Host().WaitForLineContaining("初始化完毕", kScenarioTimeout)) << Outputs(chain);
  const auto written = [&] {
    return chain.TaskLog("request").find("iRet=0,iFuncId=701,isendid=9001") != std::string::npos;
  };
  ASSERT_TRUE(test::Eventually(written, kScenarioTimeout)) << Outputs(chain);
  // The matcher has looked for the reply files (at its start) before they exist.
  ASSERT_TRUE(chain.Host().WaitForLineContaining("[4]号回报解析线程开始运行", kScenarioTimeout))
      << Outputs(chain);
  chain.StartNorv();  // creates the reply files
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopHost(), 0) << Outputs(chain);
  ASSERT_EQ(chain.StopNorv(), 0);
  TZtDBF answers;
  OpenExchangeFile(answers, chain.AnswerFile());
  answers.Go(1);
  EXPECT_EQ(answers.FieldByName("BYZD").AsString(), "X") << "marked in a file made after start";
}

TEST(EndToEnd, AfterARestartAReusedSenderIdIsAnsweredByTheClientNeverByTheOldReply) {
  TempDir dir;
  RunRestartBehindTheClient(Settings(dir, "tests/e2e/data/restart-late-1.scn"), kScenarioTimeout);
}

TEST(EndToEnd, TwoTasksInOneHostEachAnswerTheirOwnServerAndKeepApart) {
  TempDir dir;
  RunTwoTasksInOneHost(Settings(dir, "scripts/demo-data/demo.scn"), kScenarioTimeout);
}

TEST(EndToEnd, AClientThatStartsItsReplyFilesAfreshIsHeard) {
  TempDir dir;
  RunClientStartingItsFilesAfresh(Settings(dir, "tests/e2e/data/fresh-files-1.scn"),
                                  kScenarioTimeout);
}

// A small tmpfs that the test fills and grows again; unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    mounted_ = test::RunCommand("mount -t tmpfs -o size=2m tmpfs " + test::QuoteArgument(path_))
                   .exit_code == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) test::RunCommand("umount -l " + test::QuoteArgument(path_));
  }
  bool mounted() const { return mounted_; }
  // Writes a file until the file system has no room left.
  void Fill() {
    std::FILE* filler = std::fopen((path_ + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  void Grow() {
    ASSERT_EQ(test::RunCommand("mount -o remount,size=64m " + test::QuoteArgument(path_)).exit_code,
              0);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The errors the host's monitor grid (kestrel-xferhost --print-monitor) last
// showed for `branch`; -1 before a row of the branch was shown.
long GridErrorsOfBranch(const std::vector<std::string>& host_lines, const std::string& branch) {
  const std::string row = " | " + branch + ", ";
  for (auto line = host_lines.rbegin(); line != host_lines.rend(); ++line) {
    const std::size_t at = line->rfind("monitor grid: ", 0) == 0 ? line->find(row) : line->npos;
    if (at == std::string::npos) continue;
    std::istringstream cells(line->substr(at + row.size()));
    long requests = 0, processed = 0, answers = 0, errors = -1;
    char comma = 0;
    cells >> requests >> comma >> processed >> comma >> answers >> comma >> errors;
    return errors;
  }
  return -1;
}

// The exchange directories and the task's log directory on a file system
// that fills up while requests arrive and gets room again.
TEST(EndToEnd, ADiskThatFillsAndGetsRoomAgainLosesNoRequestAndTheLogComesBack) {
  if (test::RunCommand("id -u").output != "0\n") {
    GTEST_SKIP() << "needs root to mount a small tmpfs (run as root to include it)";
  }
  TempDir dir;
  // The first half of the requests meets the full disk, the second half the
  // disk with room again: the simulator holds each half back until the test
  // has made that state.
  const std::string disk_full = dir.File("disk-full");
  const std::string disk_grown = dir.File("disk-grown");
  std::string scenario = "await " + disk_full + "\n";
  for (int i = 0; i < 200; ++i) {
    if (i == 100) scenario += "await " + disk_grown + "\n";
    scenario += "request 701 8 " + std::to_string(7000 + i) +
                "\n  columns fund_account|password|branch_no|c_entrust_direction|stock_code|"
                "exchange_type|stock_account|entrust_price|entrust_prop|cashgroup_prop"
                "\n  row 100001|111111|8|1|600000|1|A100001|10.5|0|1"
                "\n  expect row {sender}.0101|{sender}.0101\n  expect or-error 4\n";
  }
  scenario += "wait\n";
  std::ofstream(dir.File("full-disk.scn")) << scenario;
  ChainSettings settings = Settings(dir, "scripts/demo-data/demo.scn");
  settings.work_dir = dir.File("chain");
  settings.scenario = dir.File("full-disk.scn");
  settings.host_args.push_back("--print-monitor");
  TChain chain(settings);
  SmallTmpfs fs(chain.Path("fs"));
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  for (const std::string moved : {"request", "answer", "target", "host/Logs"}) {
    const std::string on_fs =
        chain.Path("fs/" + std::string(moved == "host/Logs" ? "Logs" : moved));
    std::filesystem::create_directories(on_fs);
    std::filesystem::remove_all(chain.Path(moved));
    std::filesystem::create_directory_symlink(on_fs, chain.Path(moved));
  }

  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  ASSERT_TRUE(chain.Host().WaitForLineContaining("初始化完毕", kScenarioTimeout)) << Outputs(chain);
  fs.Fill();
  std::ofstream{disk_full};
  // The task's own sign that requests met the full disk: the run of error
  // answers begins (a few records may still fit in the files' last pages),
  // and goes on for 50 answers, some 500 ms of writes refused, longer than a
  // log line is retried before it counts as lost.
  ASSERT_TRUE(chain.Host().WaitForLineContaining("请求无法转发,开始以错误应答", kScenarioTimeout))
      << Outputs(chain);
  ASSERT_TRUE(test::Eventually(
      [&] { return GridErrorsOfBranch(chain.Host().StdoutLines(), "8") >= 50; }, kScenarioTimeout))
      << Outputs(chain);
  fs.Grow();
  std::ofstream{disk_grown};
  ASSERT_EQ(chain.WaitForArServer(kScenarioTimeout), 0) << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  chain.StopNorv();

  const std::vector<long> total = TotalRow(chain.ArServer().Stdout());
  ASSERT_EQ(total.size(), 6u) << chain.ArServer().Stdout();
  PrintTotals("full disk", chain);
  EXPECT_EQ(total[0], 200);
  EXPECT_EQ(total[1], 200) << "each request answered once";
  EXPECT_EQ(total[4], 0);
  EXPECT_EQ(total[5], 0);
  EXPECT_GT(total[2], 0) << "the disk was full while requests came";
  EXPECT_LE(total[2], 100) << "the requests after the disk grew are forwarded";
  // Each log file that lost lines says so once writing works again.
  const std::string request_log = platform::GbkToUtf8(chain.TaskLog("request"));
  EXPECT_NE(request_log.find("因写入失败丢失"), std::string::npos) << request_log;
}

// After the first answer the test makes the answer file's header announce
// 2,000,000 records over zeros, as a damaged client might: the zeros are no
// replies, so nothing is marked in them and the file grows only by what the
// client appends; the later requests are answered from those records.
TEST(EndToEnd, AReplyFileAnnouncingTwoMillionRecordsNeitherGrowsNorStopsTheAnswers) {
  constexpr std::int64_t kAnnounced = 2000000;
  TempDir dir;
  ChainSettings settings = Settings(dir, "tests/e2e/data/sparse.scn");
  settings.arserver_args = {"--timeout", "120"};
  TChain chain(settings);
  chain.StartArServer();
  chain.StartNorv();
  chain.StartHost();
  const auto first_answered = [&] {
    return platform::GbkToUtf8(chain.TaskLog("COM")).find("Send营业部号[8]SenderID[8001]") !=
           std::string::npos;
  };
  ASSERT_TRUE(test::Eventually(first_answered, kScenarioTimeout)) << Outputs(chain);
  std::int64_t header_length = 0;
  std::int64_t record_length = 0;
  {
    TZtDBF answers;
    OpenExchangeFile(answers, chain.AnswerFile());
    header_length = answers.HeaderLength();
    record_length = answers.RecordLength();
    ASSERT_EQ(answers.RecordCount(), 1);
  }
  std::filesystem::resize_file(
      chain.AnswerFile(), static_cast<std::uintmax_t>(header_length + kAnnounced * record_length));
  {
    platform::File file =
        platform::File::Open(chain.AnswerFile(), platform::FileMode::kOpenExisting);
    std::uint8_t count[4];
    dbf_format::WriteLE32(count, static_cast<std::uint32_t>(kAnnounced));
    ASSERT_EQ(file.WriteAt(4, count, sizeof count), 4);
  }
  const std::uintmax_t size = std::filesystem::file_size(chain.AnswerFile());

  ASSERT_EQ(chain.WaitForArServer(std::chrono::seconds(240)), 0) << Outputs(chain);
  EXPECT_EQ(chain.StopHost(), 0) << Outputs(chain);
  chain.StopNorv();
  // Three replies appended after the zeros, each over the end-of-file byte.
  EXPECT_EQ(std::filesystem::file_size(chain.AnswerFile()),
            size + 3 * static_cast<std::uintmax_t>(record_length) + 1);
  const std::string errors = platform::GbkToUtf8(chain.TaskLog("error"));
  EXPECT_EQ(Count(errors, "不是有效记录"), 1u) << errors;
  EXPECT_EQ(Count(errors, "记录号[2..2000000]不是有效记录"), 1u) << errors;
  PrintTotals("reply file announcing 2,000,000 records", chain);
}

TEST(EndToEnd, AnUnreachableDatabaseEndsEveryThreadAndTheHost) {
  TempDir dir;
  ChainSettings settings = Settings(dir, "scripts/demo-data/demo.scn");
  // Nothing listens on port 1 of the loopback address.
  settings.host_connection_string =
      "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=kestrel;Uid=kestrel;Pwd=x";
  TChain chain(settings);
  chain.StartHost();
  const auto code = chain.Host().WaitForExit(kScenarioTimeout);
  ASSERT_TRUE(code) << "the host did not end by itself\n" << chain.Host().Stdout();
  EXPECT_EQ(*code, 1) << "a failed start-up is a failure\n" << chain.Host().Stderr();
  const std::string out = chain.Host().Stdout();
  EXPECT_NE(out.find(" 6 初始化失败:初始化失败："), std::string::npos) << out;
  EXPECT_NE(out.find("线程[1]号请求发送线程结束!"), std::string::npos) << out;
  // Threads 2 to 6 ended without running their roles.
  EXPECT_EQ(out.find("开始运行"), std::string::npos) << out;
}

class EndToEndStartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(EndToEndStartFailure, EndsTheHostWithExitCodeOneAfterTheLine) {
  TempDir dir;
  ExpectStartFailure(Settings(dir, "scripts/demo-data/demo.scn"), dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryCause, EndToEndStartFailure, testing::ValuesIn(StartFailureCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::test
