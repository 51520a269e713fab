// The matcher on replies read from real reply files: rows counted by
// distinct record, answers without rows, error replies, replies without a
// request, target kinds, and the marks in the files.
#include "forward/ReplyMatching.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "dbf/DataDefineUnit.h"
#include "forward/ReadAnswerRecord.h"
#include "forward/ReadTargetRecord.h"
#include "forward/ReplyReaders.h"
#include "forward/ReplyTestSupport.h"
#include "forward/RolePause.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Gbk.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {

using test::AnswerPacket;
using test::Cell;
using test::CellFloat;
using test::MarkOf;

class ReplyMatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CreateAnswerFile(t_.AnswerPath());
    test::CreateTargetFile(t_.TargetPath());
    // The mark files are opened after both reply files exist; opening them earlier writes an error
    // line to the host for each missing file.
    OpenMarkFiles(task(), files_);
  }

  TTaskState& task() { return t_.task(); }

  // Appends the record and reads it as the file's reader does.
  std::unique_ptr<TResponseData> Reply(const test::TColumnValues& values, bool target = false) {
    const std::string& path = target ? t_.TargetPath() : t_.AnswerPath();
    TDbfOpt& file = target ? target_file_ : answer_file_;
    const std::int32_t rec_no = test::AppendReply(path, values);
    if (!file.Dbf) {
      file.Dbf = std::make_unique<TZtDBF>();
      OpenExchangeFile(*file.Dbf, path);
    }
    file.Dbf->Refresh();
    file.Dbf->Go(rec_no);
    auto record = std::make_unique<TResponseData>();
    const bool accepted = target ? ReadTargetRecord(task(), file, values_, *record)
                                 : ReadAnswerRecord(task(), file, values_, *record);
    EXPECT_TRUE(accepted) << "record " << rec_no;
    return record;
  }
  void Match(std::unique_ptr<TResponseData> reply) { MatchReply(task(), files_, std::move(reply)); }
  int Waiting() {
    TSortedListLock lock(task().WaitingList);
    return task().WaitingList.Count();
  }

  test::ReplyTask t_;
  TMarkFiles files_;
  // What the readers own.
  TDbfOpt answer_file_, target_file_;
  TValueList values_;
};

// The values are chosen to be told apart in the answer: the tenth, 10, comes out as slo_income and
// the twelfth, 20270101, as back_date. The serial number tells the rows apart.
test::TColumnValues Row706(int sender_id, int rows, const std::string& serial) {
  return {{"CXLX", "4"},
          {"WBZDYXH", std::to_string(sender_id)},
          {"YDZS", std::to_string(rows)},
          {"LSH", serial},
          {"RQ", "20261222"},
          {"TSBS", "1|2|3|4|5|6|7|8|9|10|11|20270101"}};
}

// Each record states the total of 3 in YDZS. The count goes 1, 2, stays at 2 for the repeated
// record, and reaches 3 with L3. Counting replies instead of record numbers would complete the
// answer one row short.
TEST_F(ReplyMatchingTest, AThreeRowAnswerCompletesAfterTheThirdDistinctRecord) {
  TReqResp& request = t_.AddWaitingRequest(706, 11);
  Match(Reply(Row706(11, 3, "L1")));
  auto second = Reply(Row706(11, 3, "L2"));
  auto again = std::make_unique<TResponseData>(*second);  // the reader hands it on twice
  Match(std::move(second));
  Match(std::move(again));
  EXPECT_EQ(request.ReceivedCount, 2);
  EXPECT_EQ(task().AnswerQueue.Count(), 0) << "not complete after a record counted twice";
  EXPECT_EQ(Waiting(), 1);

  Match(Reply(Row706(11, 3, "L3")));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  // The answer is the request object itself, moved from the waiting list to the answer queue. It
  // now belongs to answers, which must stay alive while request is used.
  EXPECT_EQ(answers[0].get(), &request);
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(request.IsError, 0);
  const q7sdk::Packet packet = AnswerPacket(request);
  ASSERT_EQ(packet.rows.size(), 3u);
  EXPECT_EQ(Cell(packet, 0, "serial_no"), "L1");
  EXPECT_EQ(Cell(packet, 2, "serial_no"), "L3");
  EXPECT_EQ(Cell(packet, 1, "back_date"), "20270101");
  EXPECT_EQ(CellFloat(packet, 1, "slo_income"), 10);
  for (int rec = 1; rec <= 3; ++rec) EXPECT_EQ(MarkOf(t_.AnswerPath(), rec), "X") << rec;
  // Record 2 was handed over twice but is logged as matched once, so the repeat leaves no second
  // line either.
  EXPECT_EQ(t_.LogLinesWith(GBK("匹配到isendid=[11]的回报行号为RecNum=[2],error_code=[0]")).size(),
            1u);
}

// A row count of 0 is already reached by the first reply, so the request does not wait for more.
// The answer still declares its 22 columns, and a receiver can tell an empty result from an error.
TEST_F(ReplyMatchingTest, AReplyOfNoRowsCompletesWithAnAnswerWithoutRows) {
  TReqResp& request = t_.AddWaitingRequest(720, 12);
  Match(Reply({{"CXLX", "4"}, {"WBZDYXH", "12"}, {"YDZS", "0"}}));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  const q7sdk::Packet packet = AnswerPacket(request);
  EXPECT_EQ(packet.columns.size(), 22u);
  EXPECT_TRUE(packet.rows.empty());
}

// The request has 2 of 3 records when the error arrives, and it completes without the third. The
// answer is built anew with the two error columns in place of the 706 columns.
TEST_F(ReplyMatchingTest, AnErrorReplyCompletesAtOnceWithTheErrorAnswer) {
  TReqResp& request = t_.AddWaitingRequest(706, 13);
  Match(Reply(Row706(13, 3, "L1")));
  Match(Reply({{"CXLX", "4"},
               {"WBZDYXH", "13"},
               {"YDZS", "3"},
               {"SBDM", "1001"},
               {"SBYY", GBK("资金账号不存在")}}));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Waiting(), 0);
  EXPECT_EQ(request.IsError, 1);
  EXPECT_EQ(request.ErrorCode, 1001);
  const q7sdk::Packet packet = AnswerPacket(request);
  ASSERT_EQ(packet.columns.size(), 2u);
  ASSERT_EQ(packet.rows.size(), 1u) << "the row added before is dropped";
  EXPECT_EQ(Cell(packet, 0, "error_no"), "1001");
  EXPECT_EQ(Cell(packet, 0, "error_info"), GBK("资金账号不存在"));
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "X");
}

// The client's hold on a record's lock, as it takes it for a rewrite.
platform::File HoldRecordLock(const std::string& path, std::int32_t rec_no) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  const std::uint64_t at = dbf_format::kLockAreaOffset + dbf.HeaderLength() +
                           static_cast<std::uint64_t>(rec_no - 1) * dbf.RecordLength();
  platform::File client = platform::File::Open(path, platform::FileMode::kOpenExisting);
  if (!client.TryLock(at, dbf.RecordLength())) throw std::runtime_error("record lock taken");
  return client;
}

TEST_F(ReplyMatchingTest, ALockedRecordHoldsUpOnlyItsOwnMarkWhichIsRetriedBeside) {
  files_.RetryPauseMs = 0;  // every retry due at once,
  files_.TryWindowMs = 0;   // and failed at its first look
  for (int sender_id : {21, 22, 23}) t_.AddWaitingRequest(706, sender_id);
  auto first = Reply(Row706(21, 1, "L1"));
  auto second = Reply(Row706(22, 1, "L2"));
  auto third = Reply(Row706(23, 1, "L3"));
  std::optional<platform::File> released_later = HoldRecordLock(t_.AnswerPath(), 1);
  const platform::File never_released = HoldRecordLock(t_.AnswerPath(), 3);

  for (auto* reply : {&first, &second, &third}) Match(std::move(*reply));
  EXPECT_EQ(t_.TakeAnswers().size(), 3u) << "every answer goes at once";
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "X");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "");
  EXPECT_EQ(files_.Retries.size(), 2u);

  RetryDueMarks(task(), files_);  // both still locked
  released_later.reset();
  RetryDueMarks(task(), files_);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "X");
  RetryDueMarks(task(), files_);  // the third retry of record 3
  EXPECT_TRUE(files_.Retries.empty()) << "given up after three retries";
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 3), "");
  EXPECT_EQ(t_.LogLinesWith(GBK("记录号[3]标记[X]向接口库[")).size(), 4u)
      << "the first try and three retries";
  EXPECT_EQ(t_.LogLinesWith(GBK("记录号[1]标记[X]向接口库[")).size(), 2u);
}

TEST_F(ReplyMatchingTest, AReplyWithoutAWaitingRequestIsMarkedFInItsOwnFile) {
  test::AppendReply(t_.AnswerPath(),
                    {{"CXLX", "0"}, {"WBZDYXH", "1"}});  // record 1 of the other file
  // Both files now have a record 1, and only the one in the target file is the reply. A mark sent
  // to the wrong file would land on the other record 1 and be seen below.
  Match(Reply({{"CXLX", "103"}, {"WBZDYXH", "99"}, {"YDZS", "1"}, {"TSBS", "1|2|3|4"}}, true));
  EXPECT_EQ(MarkOf(t_.TargetPath(), 1), "F");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "");
  EXPECT_EQ(t_.LogLinesWith(GBK("未匹配到isendid=[99]的回报行号=[1]")).size(), 1u);

  // After its answer is complete, a request's later replies find nothing;
  // the used record, read again before it was marked, keeps its X.
  t_.AddWaitingRequest(702, 14);
  auto used = Reply({{"CXLX", "0"}, {"WBZDYXH", "14"}, {"YDZS", "1"}, {"TSBS", "5|6"}});
  auto read_again = std::make_unique<TResponseData>(*used);
  Match(std::move(used));
  // The request has left the waiting list by now, so this copy finds nothing, as record 3 does.
  // Record 2 already carries its X, and the F for unmatched replies must not replace it.
  Match(std::move(read_again));
  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "14"}, {"YDZS", "1"}, {"TSBS", "5|6"}}));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "X");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 3), "F");
}

// The first record is of kind 1 and the 715 takes rows of kind 2. It must still count towards the
// 2 records announced, or the request would wait for a record that never comes.
TEST_F(ReplyMatchingTest, ATargetReplyOfAnotherKindCountsWithoutAddingValues) {
  TReqResp& request = t_.AddWaitingRequest(715, 15);
  Match(Reply({{"CXLX", "103"},
               {"WBZDYXH", "15"},
               {"YDZS", "2"},
               {"ZQDM", "600000"},
               {"TSBS", "1|0.5|x|20270101"}},
              true));
  EXPECT_EQ(task().AnswerQueue.Count(), 0);
  Match(Reply({{"CXLX", "103"},
               {"WBZDYXH", "15"},
               {"YDZS", "2"},
               {"ZQDM", "600036"},
               {"ZT", "2"},
               {"TSBS", "2|0.7|x|20270630"}},
              true));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  const q7sdk::Packet packet = AnswerPacket(request);
  // Two records were counted, but only the one of kind 2 gave a row, so row 0 is 600036 and not
  // 600000.
  ASSERT_EQ(packet.rows.size(), 1u);
  EXPECT_EQ(Cell(packet, 0, "stock_code"), "600036");
  EXPECT_EQ(Cell(packet, 0, "finance_status"), "1");
  EXPECT_EQ(CellFloat(packet, 0, "bail_ratio"), 0.7);
  EXPECT_EQ(Cell(packet, 0, "end_date"), "20270630");
  EXPECT_EQ(MarkOf(t_.TargetPath(), 1), "X");
  EXPECT_EQ(MarkOf(t_.TargetPath(), 2), "X");
}

// Both replies have the same type and the same two values; the function of the waiting request
// decides which columns they fill. For 701 the second value goes into two columns, for 705 each
// value has its own.
TEST_F(ReplyMatchingTest, OneValueListAnswers701And705ByTheirOwnTables) {
  TReqResp& r701 = t_.AddWaitingRequest(701, 21);
  TReqResp& r705 = t_.AddWaitingRequest(705, 22, "0");
  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "21"}, {"YDZS", "1"}, {"TSBS", "1000.5|200"}}));
  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "22"}, {"YDZS", "1"}, {"TSBS", "1000.5|200"}}));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 2u);
  const q7sdk::Packet a701 = AnswerPacket(r701);
  EXPECT_EQ(CellFloat(a701, 0, "enable_amount"), 200);
  EXPECT_EQ(CellFloat(a701, 0, "transmit_amount"), 200);
  const q7sdk::Packet a705 = AnswerPacket(r705);
  EXPECT_EQ(CellFloat(a705, 0, "enable_balance"), 1000.5);
  EXPECT_EQ(CellFloat(a705, 0, "enable_turnout_amount"), 200);
}

TEST_F(ReplyMatchingTest, ARequestNotYetWrittenTakesNoLeftOverReply) {
  TReqResp& unwritten = t_.AddWaitingRequest(702, 33);
  unwritten.Answer = {};  // registered by intake, still queued for the writer
  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "33"}, {"YDZS", "1"}, {"SBDM", "1001"}}));
  EXPECT_TRUE(t_.TakeAnswers().empty());
  EXPECT_EQ(Waiting(), 1);
  EXPECT_EQ(unwritten.ReceivedCount, 0);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "F");
  EXPECT_EQ(t_.LogLinesWith(GBK("未匹配到isendid=[33]的回报行号=[1]")).size(), 1u);
}

TEST_F(ReplyMatchingTest, AMarkGoesIntoTheFileTheReplyWasReadFrom) {
  // Record 1 of each file belongs to another request; a 714 answered by an
  // answer-file record must not mark record 1 of the target file.
  test::AppendReply(t_.TargetPath(), {{"CXLX", "103"}, {"WBZDYXH", "50"}});
  t_.AddWaitingRequest(714, 51);
  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "51"}, {"YDZS", "0"}}));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "X");
  EXPECT_EQ(MarkOf(t_.TargetPath(), 1), "");

  // And the other way round: a 701 answered from the target file.
  t_.AddWaitingRequest(701, 52);
  // A row count of 0 completes the request with this one record. It is record 2 of the target
  // file, after the record of request 50.
  Match(Reply({{"CXLX", "103"}, {"WBZDYXH", "52"}, {"YDZS", "0"}, {"TSBS", "1|2|3|4"}}, true));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(t_.TargetPath(), 2), "X");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "");
}

TEST_F(ReplyMatchingTest, OnlyARecordWrittenAfterTheRequestCanAnswerIt) {
  // A reply of an earlier run with the same sender id, still unmarked.
  auto stale = Reply({{"CXLX", "0"}, {"WBZDYXH", "61"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  TReqResp& request = t_.AddWaitingRequest(702, 61);
  // A record can answer only if its number is above this count: record 1 is refused although its
  // sender id fits, and record 2 is taken.
  request.AnswerRecordsBefore = 1;  // the answer file held one record when it was written
  Match(std::move(stale));
  EXPECT_TRUE(t_.TakeAnswers().empty());
  EXPECT_EQ(request.ReceivedCount, 0);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "F");
  EXPECT_EQ(t_.LogLinesWith(GBK("未匹配到isendid=[61]的回报行号=[1]")).size(), 1u);

  Match(Reply({{"CXLX", "0"}, {"WBZDYXH", "61"}, {"YDZS", "1"}, {"TSBS", "3|4"}}));
  const auto answers = t_.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  // The stale values were 1 and 2, the new ones are 3 and 4. An amount of 4 shows that nothing of
  // the old record entered the answer.
  EXPECT_EQ(CellFloat(AnswerPacket(request), 0, "enable_amount"), 4);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "X");
}

// Only a whole decimal number is a sender id: "1e3" would otherwise read as
// 1000, "abc" and a blank field as 0, "12.5" as 12.
TEST_F(ReplyMatchingTest, AReplyWhoseSenderIdIsNotAWholeDecimalNumberHasNoRequest) {
  for (const int waiting : {0, 12, 1000}) t_.AddWaitingRequest(702, waiting);
  const std::vector<std::string> texts = {"", "abc", "1e3", "12.5", "1000x"};
  for (const std::string& text : texts) {
    test::TColumnValues values = {{"CXLX", "0"}, {"YDZS", "1"}, {"TSBS", "1|2"}};
    if (!text.empty()) values["WBZDYXH"] = text;
    auto reply = Reply(values);
    const std::int32_t rec_no = reply->RecNum;
    EXPECT_TRUE(reply->SendIdUnknown) << text;
    Match(std::move(reply));
    EXPECT_EQ(MarkOf(t_.AnswerPath(), rec_no), "F") << text;
  }
  EXPECT_TRUE(t_.TakeAnswers().empty());
  EXPECT_EQ(Waiting(), 3);
  // Spaces around a number are the field's padding.
  auto padded = Reply({{"CXLX", "0"}, {"WBZDYXH", " 12 "}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  EXPECT_FALSE(padded->SendIdUnknown);
  Match(std::move(padded));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
}

TEST_F(ReplyMatchingTest, FilesThatAppearOrAreReplacedAfterStartUpAreMarked) {
  test::ReplyTask late;
  TMarkFiles files;
  OpenMarkFiles(late.task(), files);  // neither file exists yet
  EXPECT_EQ(late.HostLinesWith(GBK("打开DBF[")).size(), 2u);

  test::CreateAnswerFile(late.AnswerPath());
  late.AddWaitingRequest(702, 71);
  const auto read = [&](const test::TColumnValues& values) {
    TDbfOpt file;
    file.Dbf = std::make_unique<TZtDBF>();
    const std::int32_t rec_no = test::AppendReply(late.AnswerPath(), values);
    OpenExchangeFile(*file.Dbf, late.AnswerPath());
    file.Dbf->Go(rec_no);
    auto record = std::make_unique<TResponseData>();
    TValueList value_list;
    EXPECT_TRUE(ReadAnswerRecord(late.task(), file, value_list, *record));
    return record;
  };
  MatchReply(late.task(), files,
             read({{"CXLX", "0"}, {"WBZDYXH", "71"}, {"YDZS", "1"}, {"TSBS", "1|2"}}));
  EXPECT_EQ(late.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(late.AnswerPath(), 1), "X");

  // The client starts the day's file afresh: the matcher's open object is on
  // the old one, whose record 1 is not this reply.
  std::filesystem::remove(late.AnswerPath());
  test::CreateAnswerFile(late.AnswerPath());
  late.AddWaitingRequest(702, 72);
  MatchReply(late.task(), files,
             read({{"CXLX", "0"}, {"WBZDYXH", "72"}, {"YDZS", "1"}, {"TSBS", "1|2"}}));
  EXPECT_EQ(late.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(late.AnswerPath(), 1), "X");
  EXPECT_TRUE(late.LogLinesWith(GBK("打处理标志失败")).empty());
}

TEST_F(ReplyMatchingTest, AFailingReplyIsReportedAndTheQueueGoesOn) {
  // A reply of another 705 query type gives a row that does not fit the
  // declared columns, so the answer cannot be finished.
  t_.AddWaitingRequest(705, 31, "0");
  t_.AddWaitingRequest(702, 32);
  // The queue holds plain pointers, so release() gives up ownership and whoever takes the reply
  // from the queue must free it.
  task().ReplyQueue.Push(
      Reply({{"CXLX", "1"}, {"WBZDYXH", "31"}, {"YDZS", "1"}, {"TSBS", "1|2"}}).release());
  task().ReplyQueue.Push(
      Reply({{"CXLX", "0"}, {"WBZDYXH", "32"}, {"YDZS", "1"}, {"TSBS", "1|2"}}).release());
  // The result tells whether the pass took anything from the queue, not whether every reply
  // succeeded: it is true here despite the failure, and false below once the queue is empty.
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  EXPECT_EQ(t_.HostLinesWith(GBK("回报数据匹配时出错：")).size(), 1u);
  EXPECT_EQ(t_.TakeAnswers().size(), 1u) << "the pass goes on with the next reply";
  EXPECT_FALSE(MatchQueuedReplies(task(), files_));
}

// A backlog longer than one run under the list's lock: every reply is
// matched and marked, runs after the first included.
TEST_F(ReplyMatchingTest, ABacklogIsMatchedAndMarkedWhole) {
  constexpr int kReplies = 600;
  for (int i = 1; i <= kReplies; ++i) {
    t_.AddWaitingRequest(702, 1000 + i);
    task().ReplyQueue.Push(
        Reply(
            {{"CXLX", "0"}, {"WBZDYXH", std::to_string(1000 + i)}, {"YDZS", "1"}, {"TSBS", "1|2"}})
            .release());
  }
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  EXPECT_EQ(t_.TakeAnswers().size(), static_cast<std::size_t>(kReplies));
  EXPECT_EQ(Waiting(), 0);
  // The samples are the first and last records and the neighbours 256 and 257, where a change from
  // one run to the next would show. The sender id is the record number plus 1000.
  for (int rec_no : {1, 256, 257, kReplies}) EXPECT_EQ(MarkOf(t_.AnswerPath(), rec_no), "X");
}

// Binary mode and the stream buffer iterators give the bytes as they are, with no line ends
// changed and no blanks skipped, so an index here is an offset in the file.
std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The replacement lock call below captures nothing, so it can reach no local of the test and
// counts in this variable. The test sets it to 0 before the pass.
int g_locks = 0;

// The marks of a pass go many to a lock, a lock for the records within 64 of
// each other; a record that is not its reply's (changed in the file since it
// was read) is left unmarked as before; the bytes of every other record and
// of every other column stay as they were.
TEST_F(ReplyMatchingTest, APassMarksItsRecordsManyToALockAndOnlyThoseRecords) {
  const auto reply = [](int sender_id) {
    return test::TColumnValues{
        {"CXLX", "0"}, {"WBZDYXH", std::to_string(sender_id)}, {"YDZS", "1"}, {"TSBS", "1|2"}};
  };
  test::AppendReply(t_.AnswerPath(), reply(900));  // record 1, no request
  for (int i = 1; i <= 5; ++i) {                   // records 2 to 6
    t_.AddWaitingRequest(702, 900 + i);
    task().ReplyQueue.Push(Reply(reply(900 + i)).release());
  }
  // These 70 records fill numbers 7 to 76 and put the last reply at 77, which is 71 after record 6
  // and so too far to share its lock.
  for (int i = 7; i <= 76; ++i) test::AppendReply(t_.AnswerPath(), reply(800));
  t_.AddWaitingRequest(702, 906);
  task().ReplyQueue.Push(Reply(reply(906)).release());  // record 77
  {
    TZtDBF client;
    OpenExchangeFile(client, t_.AnswerPath());
    // Record 4 was queued as the reply to 903 and now holds 999. The change comes after the
    // reading, so the matcher can find it only by looking at the file again before it marks.
    client.Go(4);
    client.Edit();
    client.FieldByName("WBZDYXH").SetAsInteger(999);
    client.Post();
  }
  // Taken after the edit of record 4, so that the differences found later are the work of the pass
  // alone.
  const std::vector<char> before = FileBytes(t_.AnswerPath());

  platform::FileCallsOverride restore;
  g_locks = 0;
  // Each attempt is counted and then passed to the default call, so the file is really locked. A
  // repeated attempt would count as well.
  platform::ActiveFileCalls().try_lock = [](platform::NativeFile f, std::uint64_t o,
                                            std::uint64_t n) {
    ++g_locks;
    return platform::DefaultFileCalls().try_lock(f, o, n);
  };
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  // Records 2 to 6 share one lock and record 77 needs its own. The count is checked before the
  // file is opened again below, so that no other access can add to it.
  EXPECT_EQ(g_locks, 2);
  // The request for 903 is answered too: its values were read before the record changed, and only
  // the mark is withheld.
  EXPECT_EQ(t_.TakeAnswers().size(), 6u);

  const std::vector<char> after = FileBytes(t_.AnswerPath());
  ASSERT_EQ(after.size(), before.size());
  const std::size_t header = files_.Answer.Dbf.HeaderLength();
  const std::size_t length = files_.Answer.Dbf.RecordLength();
  std::set<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Offsets become record numbers from 1: the first byte after the header gives 0 / length + 1 =
    // 1. A changed header byte would make the unsigned difference wrap to a huge number, which the
    // expected set does not hold.
    if (after[i] != before[i]) changed.insert((i - header) / length + 1);
  }
  EXPECT_EQ(changed, (std::set<std::size_t>{2, 3, 5, 6, 77}));
  for (const int rec_no : {2, 3, 5, 6, 77}) EXPECT_EQ(MarkOf(t_.AnswerPath(), rec_no), "X");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 4), "");
  EXPECT_EQ(t_.LogLinesWith(GBK("该记录不是isendid=[903]的回报")).size(), 1u);
}

// The role holds the "X" marks of its passes to write them many to a lock
// when the first has waited MarkGatherMs: the answer goes at once, and a
// record handed on again before its mark is written, in the same pass or a
// later one, counts as counted before (no "F", no unmatched line).
TEST_F(ReplyMatchingTest, HeldMarksAreWrittenWhenDueAndARecordHandedOnAgainMeanwhileIsNoStranger) {
  files_.MarkGatherMs = 50;
  const auto reply = [&](int sender_id) {
    return Reply(
        {{"CXLX", "0"}, {"WBZDYXH", std::to_string(sender_id)}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  };
  t_.AddWaitingRequest(702, 51);
  t_.AddWaitingRequest(702, 52);
  auto first = reply(51);
  auto first_again = std::make_unique<TResponseData>(*first);
  auto second = reply(52);
  task().ReplyQueue.Push(first.release());
  task().ReplyQueue.Push(first_again.release());  // in the same pass
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "") << "held";

  auto second_again = std::make_unique<TResponseData>(*second);
  task().ReplyQueue.Push(second.release());
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  task().ReplyQueue.Push(second_again.release());  // in a later pass
  EXPECT_TRUE(MatchQueuedReplies(task(), files_));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_TRUE(t_.LogLinesWith(GBK("未匹配到")).empty());
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "");
  EXPECT_GT(WriteHeldMarks(task(), files_, false), 0u) << "not due yet";

  platform::SetClockOffsetForTesting(platform::ClockOffsetForTesting() +
                                     std::chrono::milliseconds(files_.MarkGatherMs));
  EXPECT_EQ(WriteHeldMarks(task(), files_, false),
            static_cast<std::uint32_t>(kRoleIdleWait.count()));
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "X");
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 2), "X");
  EXPECT_TRUE(files_.HeldForMarks.empty());
}

TEST_F(ReplyMatchingTest, TheRoleMatchesWhatTheReaderHandsOnUntilStopped) {
  t_.AddWaitingRequest(702, 41);
  std::thread reader([&] { AnswerFileReader(task(), 5); });
  std::thread matcher([&] { MatchReplies(task(), 4); });
  test::AppendReply(t_.AnswerPath(),
                    {{"CXLX", "0"}, {"WBZDYXH", "41"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  // The reply is appended while both roles are running, so it has to pass from file to reply queue
  // to answer queue without any call from the test.
  EXPECT_TRUE(test::Eventually([&] { return task().AnswerQueue.Count() == 1; }));
  // The flag is set before the roles are woken, so that a role that wakes up finds it and ends.
  // The joins would hang if either role kept waiting.
  task().WriterEnded = true;
  task().WakeRoles();
  reader.join();
  matcher.join();
  // The wait above watches the answer queue and not the file, so the mark is looked at only after
  // the matcher has ended and can no longer be about to write it.
  EXPECT_EQ(MarkOf(t_.AnswerPath(), 1), "X");
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
}

}  // namespace
}  // namespace kestrel
