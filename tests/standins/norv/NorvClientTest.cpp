// The simulated client on real files: what it reads, appends and notes.
#include "norv/NorvClient.h"

#include <gtest/gtest.h>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFormat.h"
#include "norv/ReplyLayouts.h"
#include "platform/File.h"
#include "platform/Gbk.h"
#include "standins/norv/NorvTestSupport.h"
#include "support/TempDir.h"

namespace kestrel::norv {
namespace {

using test::AppendRequest;
using test::ReadRecords;
using test::TestRequest;

// The execution context holds a pointer to this object, so it has to outlive every client of these
// tests.
const TAccounts kAccounts = TAccounts::Parse(
    "100001 111111\n"
    "100004 444444 hold-lock=300\n",
    "accounts");

// Each test gets its own directory and settings, so records and notes of one test never reach
// another.
class NorvClientTest : public ::testing::Test {
 protected:
  NorvClientTest() {
    // Only paths are set here. A test calls MakeRequestFile itself when it needs the request file.
    // The date in the names is the business date given in the context.
    settings_.RequestFile = dir_.File("request/RZRQ_CX20261222.dbf");
    settings_.AnswerFile = dir_.File("answer/RZRQ_YD20261222.dbf");
    settings_.TargetFile = dir_.File("target/RZRQ_BD20261222.dbf");
    settings_.Context = TExecutionContext{&kAccounts, test::kTestKey, 20261222};
    // Kept short so that the test with a foreign lock gets its timeout quickly.
    settings_.LockTimeoutMs = 100;
  }
  // The default pause returns at once, so a hold-lock time costs nothing unless a test passes its
  // own function.
  TNorvClient Client(TNorvClient::Pause pause = [](std::uint32_t) { return true; }) {
    return TNorvClient(settings_, std::move(pause));
  }

  test::TempDir dir_;
  TNorvSettings settings_;
};

TEST_F(NorvClientTest, ReplyFilesHoldEveryColumnTheTaskReads) {
  // Creating a client is enough to make both reply files; no Poll is needed before they are opened
  // below.
  Client();
  for (const auto& [path, columns] : {std::pair{settings_.AnswerFile, AnswerFileColumns()},
                                      std::pair{settings_.TargetFile, TargetFileColumns()}}) {
    TZtDBF dbf;
    OpenExchangeFile(dbf, path);
    for (const TReplyColumn& column : columns) {
      TField& field = dbf.FieldByName(column.name);
      // Columns read as integers hold numbers.
      if (column.read == TReplyColumnRead::kInteger) {
        EXPECT_EQ(field.Type(), 'N') << column.name;
      }
    }
  }
}

// Poll returns the number of records it executed. A second call gives 0 because the first one set
// CLBZ to 1 in the request file.
TEST_F(NorvClientTest, ExecutesEachRecordOnceAndNotesItInTheRequestFile) {
  TNorvClient client = Client();
  EXPECT_EQ(client.Poll(), 0);  // no request file yet
  test::MakeRequestFile(settings_.RequestFile);
  TestRequest first;
  first.WBZDYXH = 1001;
  TestRequest second;
  second.WBZDYXH = 1002;
  second.CXLX = "605";
  AppendRequest(settings_.RequestFile, first);
  AppendRequest(settings_.RequestFile, second);

  EXPECT_EQ(client.Poll(), 2);
  EXPECT_EQ(client.Poll(), 0);
  const auto answers = ReadRecords(settings_.AnswerFile);
  ASSERT_EQ(answers.size(), 2u);
  // Numeric columns are read back right-aligned at their full width, here nine characters, so the
  // blanks belong to the expected value.
  EXPECT_EQ(answers[0].at("WBZDYXH"), "     1001");
  EXPECT_EQ(answers[0].at("CXLX"), "0");
  // The values are made of the sender id, the row and the position: 1001, row 1, positions 0 and
  // 1.
  EXPECT_EQ(answers[0].at("TSBS"), "1001.0100|1001.0101");
  EXPECT_EQ(answers[0].at("BYZD"), "");
  EXPECT_EQ(answers[1].at("CXLX"), "605");
  for (const auto& request : ReadRecords(settings_.RequestFile)) {
    EXPECT_EQ(request.at("CLBZ"), "1");
  }

  // A client started again skips what was executed and takes the new record.
  TNorvClient again = Client();
  EXPECT_EQ(again.Poll(), 0);
  // The same request with the same WBZDYXH is executed again: what counts is the record and its
  // CLBZ, not the sender id.
  AppendRequest(settings_.RequestFile, first);
  EXPECT_EQ(again.Poll(), 1);
  EXPECT_EQ(ReadRecords(settings_.AnswerFile).size(), 3u);
  // The figures belong to one client object. The file holds two executed records of type 0, but
  // this client did only the second.
  EXPECT_EQ(again.Stats().ExecutedByQueryType.at("0"), 1);
}

// One request of type 103 gives three target records, one for each kind, and a single answer
// record. The second target starts with kind 2, and the count of 3 stands in each of them.
TEST_F(NorvClientTest, TargetRecordsComeBeforeTheAcknowledgement) {
  TNorvClient client = Client();
  test::MakeRequestFile(settings_.RequestFile);
  TestRequest request;
  request.CXLX = "103";
  AppendRequest(settings_.RequestFile, request);
  ASSERT_EQ(client.Poll(), 1);
  const auto targets = ReadRecords(settings_.TargetFile);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[1].at("TSBS"), "2|1001.0102|0|20271201");
  EXPECT_EQ(targets[1].at("YDZS"), "     3");
  const auto answers = ReadRecords(settings_.AnswerFile);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("CXLX"), "103");
  EXPECT_EQ(client.Stats().TargetRecords, 3);
  EXPECT_EQ(client.Stats().AnswerRecords, 1);
}

// Each value has 14 characters, so 25 values with 24 bars make 374. TSBS takes the first 254,
// which is exactly 17 values with their bars, and TSBS2 starts with the next bar. Joining the two
// columns without a separator restores the list.
TEST_F(NorvClientTest, LongValueListsGoOnInTSBS2) {
  TNorvClient client = Client();
  test::MakeRequestFile(settings_.RequestFile);
  TestRequest request;
  request.CXLX = "608";
  request.WBZDYXH = 123456789;
  AppendRequest(settings_.RequestFile, request);
  ASSERT_EQ(client.Poll(), 1);
  const auto answers = ReadRecords(settings_.AnswerFile);
  ASSERT_EQ(answers.size(), 1u);
  std::string expected;
  for (int n = 0; n < 25; ++n) expected += (n ? "|" : "") + FloatValue(123456789, 1, n);
  ASSERT_GT(expected.size(), 254u);
  EXPECT_EQ(answers[0].at("TSBS").size(), 254u);
  EXPECT_EQ(answers[0].at("TSBS") + answers[0].at("TSBS2"), expected);
}

// The pause function runs inside Poll, while the client still holds the lock on the first answer
// record. It opens the file a second time and tries the task's edit, which has to fail then and
// succeed after Poll.
TEST_F(NorvClientTest, HoldsTheFirstReplysLockWhileItPauses) {
  test::MakeRequestFile(settings_.RequestFile);
  TestRequest request;
  request.ZJZH = "100004";
  request.Password = "444444";
  AppendRequest(settings_.RequestFile, request);
  std::string failure_while_held;
  std::uint32_t paused = 0;
  TNorvClient client = Client([&](std::uint32_t ms) {
    paused = ms;
    TZtDBF marker;
    // Shorter than the client's hold time of 300 ms, so the attempt gives up quickly.
    marker.SetLockTimeout(50);
    OpenExchangeFile(marker, settings_.AnswerFile);
    marker.Go(1);
    marker.Edit();
    marker.FieldByName("BYZD").SetAsString("X");
    // The failure is caught here so that it does not pass through Poll and break off the client's
    // own work.
    try {
      marker.Post();
    } catch (const std::exception& e) {
      failure_while_held = e.what();
    }
    return true;
  });
  ASSERT_EQ(client.Poll(), 1);
  EXPECT_EQ(paused, 300u);
  EXPECT_NE(failure_while_held.find(GBK("加锁失败")), std::string::npos) << failure_while_held;

  // Released afterwards: the task's mark goes in.
  TZtDBF marker;
  OpenExchangeFile(marker, settings_.AnswerFile);
  marker.Go(1);
  marker.Edit();
  marker.FieldByName("BYZD").SetAsString("X");
  marker.Post();
  EXPECT_EQ(ReadRecords(settings_.AnswerFile)[0].at("BYZD"), "X");
}

// The client must remember how far it got: the failed Poll leaves the request unnoted, and the
// next one writes exactly three records, not more.
TEST_F(NorvClientTest, AnAppendThatTimesOutIsResumedWithoutWritingTwice) {
  test::MakeRequestFile(settings_.RequestFile);
  TestRequest request;
  request.CXLX = "4";
  request.QQHS = 3;
  AppendRequest(settings_.RequestFile, request);
  TNorvClient client = Client();
  {
    // Another writer holds the answer file's whole lock area.
    platform::File other =
        platform::File::Open(settings_.AnswerFile, platform::FileMode::kOpenExisting);
    // The lock is held through another file object until the inner block ends, so the client's
    // append waits out its 100 ms and throws.
    ASSERT_TRUE(other.TryLock(dbf_format::kLockAreaOffset, dbf_format::kLockAreaLength));
    EXPECT_THROW(client.Poll(), DbfError);
    // CLBZ is set only after the replies are written. Set earlier, a failed append would lose the
    // request, since a noted record is skipped.
    EXPECT_EQ(ReadRecords(settings_.RequestFile)[0].at("CLBZ"), "");
  }
  EXPECT_EQ(client.Poll(), 1);
  EXPECT_EQ(ReadRecords(settings_.AnswerFile).size(), 3u);
  EXPECT_EQ(ReadRecords(settings_.RequestFile)[0].at("CLBZ"), "1");
  EXPECT_EQ(client.Poll(), 0);
}

}  // namespace
}  // namespace kestrel::norv
