// kestrel-norv run as a program: options, settings from the task's database,
// stop on a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "config/TranConfig.h"
#include "platform/Gbk.h"
#include "standins/norv/NorvTestSupport.h"
#include "support/TempDir.h"
#include "support/db/TestDatabase.h"
#include "support/host/HostProcess.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
// An upper limit for each single wait, not a fixed delay.
constexpr auto kWait = 30s;

// Until the simulator has noted the file's last record as executed.
void WaitUntilExecuted(const std::string& request_file) {
  // Looks at the last record only, so the file must already hold one. Reaching the deadline is not
  // reported here; the checks on the answers show it.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (ReadRecords(request_file).back().at("CLBZ").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

// Writes the account list and the key as files, because the program takes both by path.
class NorvProgram : public ::testing::Test {
 protected:
  NorvProgram() {
    std::ofstream(dir_.File("accounts")) << "100001 111111\n";
    std::ofstream(dir_.File("key")) << kTestKey << "\n";
  }
  // Only what every start shares. Key, date and directories are left to the caller, so that a test
  // can leave out one of them.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args{"--accounts", dir_.File("accounts"), "--poll-ms", "10"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // A separate list, because one test takes the request directory from the database and one
  // refusal needs all three missing.
  std::vector<std::string> Directories() const {
    return {"--request-dir",  dir_.File("req"), "--answer-dir",
            dir_.File("ans"), "--target-dir",   dir_.File("tgt")};
  }
  static std::string Norv() { return HostProcess::BinPath("kestrel-norv"); }

  TempDir dir_;
};

TEST_F(NorvProgram, AnswersUntilStoppedBySignalAndSumsUp) {
  auto args = Args(Directories());
  args.insert(args.end(), {"--business-date", "20261222", "--key-file", dir_.File("key")});
  HostProcess norv(Norv(), args);
  // The program starts before the request file exists. Waiting for this line makes sure that it is
  // already polling when the file appears.
  ASSERT_TRUE(norv.WaitForLineContaining("norv: waiting for", kWait)) << norv.Stderr();
  const std::string request_file = dir_.File("req/RZRQ_CX20261222.dbf");
  MakeRequestFile(request_file);
  AppendRequest(request_file, TestRequest{});
  // The second request has a wrong password. It still counts as executed and is answered, with
  // code 102 in SBDM, so the summary shows two records and one error.
  TestRequest wrong;
  wrong.Password = "000000";
  wrong.WBZDYXH = 1002;
  AppendRequest(request_file, wrong);
  WaitUntilExecuted(request_file);
  // The signal is an orderly stop: the program prints its summary and leaves with 0. Stdout is
  // therefore read only after the exit.
  norv.Signal(SIGTERM);
  ASSERT_EQ(norv.WaitForExit(kWait), 0) << norv.Stderr();
  EXPECT_NE(norv.Stdout().find("executed 2 request records (0: 2), 1 answered with an error"),
            std::string::npos)
      << norv.Stdout();
  const auto answers = ReadRecords(dir_.File("ans/RZRQ_YD20261222.dbf"));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].at("SBDM"), "       0");
  EXPECT_EQ(answers[1].at("SBDM"), "     102");
}

TEST_F(NorvProgram, TakesDirectoriesKeyAndDateFromTheTasksDatabase) {
  // The demo seed supplies the scramble key and the business date. Neither is on the command line
  // below, nor is the request directory.
  TestDatabase db(Backend::SQLite, TestDatabase::Contents::SchemaAndDemoSeed);
  {
    // The inner block closes the store before the program opens the same database.
    TTranConfig store(db.ConnectionString(), 1);
    store.WriteString("KESTREL", "RequestFileDire", dir_.File("fromdb"));
  }
  // The connection string is in GBK inside the program, but the file is written in UTF-8.
  std::ofstream(dir_.File("cs")) << platform::GbkToUtf8(db.ConnectionString()) << "\n";
  // --run-for ends the program by itself should the signal never be sent.
  auto args = Args({"--connection-string-file", dir_.File("cs"), "--answer-dir", dir_.File("ans"),
                    "--target-dir", dir_.File("tgt"), "--run-for", "30"});
  HostProcess norv(Norv(), args);
  const std::string request_file = dir_.File("fromdb/RZRQ_CX20261222.dbf");
  // The line holds the full path, so it proves at once that directory and date came from the
  // database. "fromdb" appears in no option.
  ASSERT_TRUE(norv.WaitForLineContaining("norv: ready: request file " + request_file, kWait))
      << norv.Stdout() << norv.Stderr();
  MakeRequestFile(request_file);
  AppendRequest(request_file, TestRequest{}, "KsDemo7");  // the seed's key
  WaitUntilExecuted(request_file);
  norv.Signal(SIGINT);
  ASSERT_EQ(norv.WaitForExit(kWait), 0) << norv.Stderr();
  const auto answers = ReadRecords(dir_.File("ans/RZRQ_YD20261222.dbf"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("SBDM"), "       0");
}

// Each case leaves out one thing and expects the message about it. The lambdas extend the shared
// arguments in place; the last one names a key file that does not exist.
TEST_F(NorvProgram, RefusesToStartWithoutWhatItNeeds) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {Args({"--business-date", "20261222"}), "give the three directories"},
      {[&] {
         auto a = Args(Directories());
         a.insert(a.end(), {"--key-file", dir_.File("key")});
         return a;
       }(),
       "give --business-date"},
      {[&] {
         auto a = Args(Directories());
         a.insert(a.end(), {"--business-date", "20261222"});
         return a;
       }(),
       "give the scramble key"},
      {[&] {
         auto a = Args(Directories());
         a.insert(a.end(), {"--business-date", "20261222", "--key-file", dir_.File("none")});
         return a;
       }(),
       "cannot read the key file"},
  };
  for (const auto& c : cases) {
    HostProcess norv(Norv(), c.args);
    // Exit code 1 alone would fit every refusal, so the text on stderr tells which check stopped
    // the program.
    EXPECT_EQ(norv.WaitForExit(kWait), 1) << c.message;
    EXPECT_NE(norv.Stderr().find(c.message), std::string::npos) << norv.Stderr();
  }
  // Here --accounts is missing. The option parser itself refuses that, hence a code other than 1.
  HostProcess no_accounts(Norv(), {"--business-date", "20261222"});
  EXPECT_EQ(no_accounts.WaitForExit(kWait), 106);  // CLI11's code for a missing option
}

}  // namespace
}  // namespace kestrel::test
