// The reply-file readers pass by pass: what is handed on, when a scan runs,
// the wait for AnswerSeen, and a file that is missing or goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFormat.h"
#include "forward/ProcessedMarks.h"
#include "forward/ReplyMatching.h"
#include "forward/ReplyReaders.h"
#include "forward/ReplyTestSupport.h"
#include "forward/RequestWriter.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileChange.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {

using test::AppendReply;

// An answer-file record of query type "0", or a target-file record of kind "1".
test::TColumnValues Reply(int sender_id, const char* query_type = "0") {
  return {{"CXLX", query_type},
          {"WBZDYXH", std::to_string(sender_id)},
          {"YDZS", "1"},
          {"TSBS", "1|2|3|4"}};
}

std::vector<std::int32_t> TakeRecNums(TTaskState& task) {
  std::vector<std::int32_t> numbers;
  while (TResponseData* record = task.ReplyQueue.Pop()) {
    numbers.push_back(record->RecNum);
    delete record;
  }
  return numbers;
}

void Mark(const std::string& path, std::int32_t rec_no, TZtWriteLog& log) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  ASSERT_TRUE(MarkProcessed(dbf, rec_no, kMarkHandled, log));
}

class ReplyReaderTest : public ::testing::Test {
 protected:
  TTaskState& task() { return t_.task(); }
  test::ReplyTask t_;
};

// The client's reply layout lacks a column one query type needs: the fault
// is reported when it begins, not on every pass, and its end when a record
// reads again; the record's request keeps waiting.
TEST_F(ReplyReaderTest, AMissingColumnIsReportedOnceAndItsEndOnce) {
  ASSERT_TRUE(
      CreateDBFFile(t_.AnswerPath(), {"SBDM|N|9", "SBYY|C|64", "CXLX|C|4", "BYZD|C|2",
                                      "WBZDYXH|N|9", "YDZS|N|9", "TSBS|C|254", "TSBS2|C|254"}));
  AppendReply(t_.AnswerPath(), {{"CXLX", "101"}, {"WBZDYXH", "2"}, {"YDZS", "1"}});
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  for (int pass = 0; pass < 3; ++pass) reader.Pass();
  const std::string missing = GBK("找不到字段") + "DWC";
  const auto faults = t_.HostLinesWith(missing);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].text.find(t_.AnswerPath()), std::string::npos) << "names the file";
  EXPECT_EQ(t_.LogLinesWith(missing).size(), 1u);
  EXPECT_TRUE(TakeRecNums(task()).empty());

  AppendReply(t_.AnswerPath(), {{"CXLX", "0"}, {"WBZDYXH", "3"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  reader.Pass();
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{2}));
  const std::string ended = GBK("回报记录恢复可读:") + t_.AnswerPath();
  EXPECT_EQ(t_.HostLinesWith(ended).size(), 1u);
  EXPECT_EQ(t_.LogLinesWith(ended).size(), 1u);
  EXPECT_EQ(t_.HostLinesWith(missing).size(), 1u);
  reader.End();
}

TEST_F(ReplyReaderTest, HandsOnUnmarkedRecordsAndScansAgainOnlyForNewOnes) {
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  auto marked = Reply(2);
  marked["BYZD"] = "X";
  AppendReply(t_.AnswerPath(), marked);
  AppendReply(t_.AnswerPath(), Reply(3));

  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  EXPECT_EQ(reader.Pass(), 0u) << "a pass that handed records on waits for nothing";
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(t_.LogLinesWith(GBK("取到回报isendid=[3]行号RecNum=[3]")).size(), 1u);

  EXPECT_EQ(reader.Pass(), kReaderIdlePauseMs) << "nothing new: no scan";
  EXPECT_TRUE(TakeRecNums(task()).empty());

  // The matcher marks what it used; the next scan starts on the last record
  // handed on, skips it and finds the new one.
  Mark(t_.AnswerPath(), 3, *task().Log);
  AppendReply(t_.AnswerPath(), Reply(4));
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{4}));
  reader.End();
  EXPECT_EQ(reader.File().Dbf, nullptr);
  EXPECT_TRUE(t_.HostLines().empty());
}

// A matcher behind by kMostRepliesQueued replies: the scan stops and comes
// back after a short pause, and goes on where it stopped once there is room.
TEST_F(ReplyReaderTest, AScanWaitsWhileTheMatcherIsFarBehind) {
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  AppendReply(t_.AnswerPath(), Reply(2));
  std::vector<std::unique_ptr<TResponseData>> queued;
  for (int i = 0; i < kMostRepliesQueued - 1; ++i) {
    queued.push_back(std::make_unique<TResponseData>());
    task().ReplyQueue.Push(queued.back().get());
  }
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  EXPECT_EQ(reader.Pass(), kReaderMatcherBehindPauseMs);
  EXPECT_EQ(task().ReplyQueue.Count(), kMostRepliesQueued) << "one more reply, then the stop";
  std::deque<TResponseData*> taken;
  task().ReplyQueue.PopAll(taken);
  ASSERT_EQ(taken.size(), static_cast<std::size_t>(kMostRepliesQueued));
  EXPECT_EQ(taken.back()->RecNum, 1);
  delete taken.back();
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()).back(), 2) << "the scan goes on after the record it stopped at";
  reader.End();
}

TEST_F(ReplyReaderTest, TheTargetReaderHandsNothingOnBeforeAnswerSeen) {
  test::CreateTargetFile(t_.TargetPath());
  for (int id = 1; id <= 3; ++id) AppendReply(t_.TargetPath(), Reply(id, "103"));
  TReplyReader reader(task(), TargetFileReaderKind(), 6);
  reader.Start();
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(reader.Pass(), kReaderIdlePauseMs);
  EXPECT_TRUE(TakeRecNums(task()).empty());
  task().AnswerSeen = true;
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(t_.LogLinesWith(GBK("取到标的回报isendid=[2]行号RecNum=[2]")).size(), 1u);
}

// Records 1..count appended in one write, each with the values `reply` gives it.
void AppendReplies(const std::string& path, int count,
                   const std::function<test::TColumnValues(int)>& reply) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.BeginAppendBatch();
  for (int n = 1; n <= count; ++n) {
    dbf.Append();
    for (const auto& [column, value] : reply(n)) dbf.FieldByName(column).SetAsString(value);
    dbf.Post();
  }
  dbf.EndAppendBatch();
}

// A restart late in the day: each reader passes over the records that
// earlier runs marked in a few large reads, hands on the unmarked ones among
// and after them in order, each once, and goes on after them.
TEST_F(ReplyReaderTest, AStartPassesOverHandledRecordsInLargeReadsAndHandsOnTheRest) {
  const std::set<int> unmarked = {4000, 10000, 10001, 10002};
  const char* marks[] = {"X", "F", "Y"};
  for (const TReplyReaderKind* kind : {&AnswerFileReaderKind(), &TargetFileReaderKind()}) {
    const bool target = kind == &TargetFileReaderKind();
    SCOPED_TRACE(target ? "target file" : "answer file");
    test::ReplyTask t;
    TTaskState& task = t.task();
    const std::string& path = target ? t.TargetPath() : t.AnswerPath();
    target ? test::CreateTargetFile(path) : test::CreateAnswerFile(path);
    AppendReplies(path, 10002, [&](int n) {
      auto values = Reply(n, target ? "103" : "0");
      if (unmarked.count(n) == 0) values["BYZD"] = marks[n % 3];
      return values;
    });
    task.AnswerSeen = true;
    TReplyReader reader(task, *kind, target ? 6 : 5);
    reader.Start();

    std::atomic<int> reads{0};
    static std::atomic<int>* counter;
    counter = &reads;
    std::vector<std::int32_t> handed_on;
    {
      platform::FileCallsOverride restore;
      platform::ActiveFileCalls().read_at = [](platform::NativeFile f, std::int64_t offset,
                                               void* buf, std::size_t n) {
        ++*counter;
        return platform::DefaultFileCalls().read_at(f, offset, buf, n);
      };
      EXPECT_EQ(reader.Pass(), 0u);
      handed_on = TakeRecNums(task);
    }
    EXPECT_EQ(handed_on, (std::vector<std::int32_t>(unmarked.begin(), unmarked.end())));
    // One at a time (64 records a read) would take 157 reads.
    EXPECT_LT(reads.load(), 20);
    // A long stretch passed over says where reading goes on.
    const auto progress = t.HostLinesWith(GBK("条记录已处理,从第"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].level, kHostLogProgress);
    EXPECT_EQ(progress[0].text,
              GBK("回报文件[") + path + GBK("]的第4002至9999条记录已处理,从第10000条读起"));

    for (const int n : unmarked) Mark(path, n, *task.Log);
    AppendReply(path, Reply(10003, target ? "103" : "0"));
    reader.Pass();
    EXPECT_EQ(TakeRecNums(task), (std::vector<std::int32_t>{10003}));
    reader.End();
  }
}

// A restart late in the day: the records written after the start-up are
// handed on in the first pass, before the records that start-up found are
// looked through (a slice a pass); every unmarked record is handed on once.
TEST_F(ReplyReaderTest, RecordsWrittenAfterTheStartComeBeforeTheStretchStartUpFound) {
  const std::set<int> unmarked_at_start = {3, 2500, 4999};
  for (const TReplyReaderKind* kind : {&AnswerFileReaderKind(), &TargetFileReaderKind()}) {
    const bool target = kind == &TargetFileReaderKind();
    SCOPED_TRACE(target ? "target file" : "answer file");
    test::ReplyTask t;
    TTaskState& task = t.task();
    const std::string& path = target ? t.TargetPath() : t.AnswerPath();
    const char* query_type = target ? "103" : "0";
    target ? test::CreateTargetFile(path) : test::CreateAnswerFile(path);
    AppendReplies(path, 5000, [&](int n) {
      auto values = Reply(n, query_type);
      if (unmarked_at_start.count(n) == 0) values["BYZD"] = "X";
      return values;
    });
    (task.*kind->at_start) = ReplyFileAtStart(path, task.*kind->generations);
    ASSERT_EQ((task.*kind->at_start).records, 5000);
    for (int n = 5001; n <= 5003; ++n) AppendReply(path, Reply(n, query_type));
    task.AnswerSeen = true;
    TReplyReader reader(task, *kind, target ? 6 : 5);
    reader.SetStartStretchSliceForTesting(1000);
    reader.Start();

    EXPECT_EQ(reader.Pass(), 0u) << "the stretch goes on at once";
    std::vector<std::int32_t> handed_on = TakeRecNums(task);
    EXPECT_EQ(handed_on, (std::vector<std::int32_t>{5001, 5002, 5003, 3}))
        << "the new records first, then the first slice's";
    for (int pass = 0; pass < 10 && reader.Pass() == 0u; ++pass) {
      for (const std::int32_t n : TakeRecNums(task)) handed_on.push_back(n);
    }
    for (const std::int32_t n : TakeRecNums(task)) handed_on.push_back(n);
    EXPECT_EQ(handed_on, (std::vector<std::int32_t>{5001, 5002, 5003, 3, 2500, 4999}));
    EXPECT_EQ(reader.Pass(), kReaderIdlePauseMs) << "nothing left of the stretch";
    EXPECT_TRUE(TakeRecNums(task).empty()) << "each once";

    for (const std::int32_t n : handed_on) Mark(path, n, *task.Log);
    AppendReply(path, Reply(5004, query_type));
    reader.Pass();
    EXPECT_EQ(TakeRecNums(task), (std::vector<std::int32_t>{5004}))
        << "the scans go on after the new records";
    reader.End();
  }
}

TEST_F(ReplyReaderTest, AFileMissingAtStartIsReportedOnceAndRetriedWithAPause) {
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  const std::string hint = GBK(",请检查维护的dbf路径，并确认Norv客户端已打开批量埋单功能！");
  auto lines = t_.HostLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kHostLogError);
  EXPECT_EQ(lines[0].text.rfind(GBK("打开DBF[") + t_.AnswerPath() + GBK("]失败:"), 0), 0u);
  EXPECT_NE(lines[0].text.find(hint), std::string::npos);

  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(reader.Pass(), kReaderRetryPauseMs) << "each failed open is followed by a pause";
  }
  EXPECT_EQ(reader.File().OpenFailures, 5);
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(reader.File().OpenFailures, 0);
  EXPECT_EQ(t_.HostLines().size(), 1u) << "no other line when reading begins";
}

TEST_F(ReplyReaderTest, AFileThatGoesAwayIsReportedAfterThreeFailedOpens) {
  test::CreateAnswerFile(t_.AnswerPath());
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  reader.Pass();
  reader.File().Dbf->Close();
  platform::RemoveFile(t_.AnswerPath());
  reader.Pass();
  reader.Pass();
  EXPECT_TRUE(t_.HostLines().empty());
  reader.Pass();
  reader.Pass();
  const auto lines = t_.HostLines();
  ASSERT_EQ(lines.size(), 1u) << "one line for the third failure, none after";
  EXPECT_NE(lines[0].text.find(GBK(",请检查维护的dbf路径，并确认Norv客户端已打开批量埋单功能!")),
            std::string::npos);
}

// The client removes its answer file and starts it afresh: the reader leaves
// the old one with one line each way and reads the new one from record 1,
// and a reply there answers a request whose count was noted on the old file
// (its numbers start at 1 again); a reply of the old file no longer can.
TEST_F(ReplyReaderTest, AReplyFileStartedAfreshIsReadFromItsFirstRecord) {
  test::CreateAnswerFile(t_.AnswerPath());
  for (int id = 1; id <= 3; ++id) AppendReply(t_.AnswerPath(), Reply(id));
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()).size(), 3u);
  TRequestWriter writer(task());  // notes the counts as the writer does
  TReqResp& request = t_.AddWaitingRequest(702, 50);
  request.AnswerRecordsBefore = writer.AnswerCounter.Count(t_.AnswerPath());
  request.AnswerGenerationBefore = writer.AnswerCounter.Generation();
  EXPECT_EQ(request.AnswerRecordsBefore, 3);

  // Left once the path names no file (on Windows the name goes only once the
  // reader has closed it), then read afresh, the first record included.
  platform::RemoveFile(t_.AnswerPath());
  const std::string replaced = GBK("回报文件[") + t_.AnswerPath() + GBK("]已被删除或替换");
  ASSERT_TRUE(test::Eventually([&] {
    reader.Pass();
    return !t_.HostLinesWith(replaced).empty();
  }));
  test::CreateAnswerFile(t_.AnswerPath());
  for (int id : {50, 51, 52}) AppendReply(t_.AnswerPath(), Reply(id));
  reader.Pass();
  std::vector<std::int32_t> rec_nums;
  TMarkFiles files;
  OpenMarkFiles(task(), files);
  while (TResponseData* record = task().ReplyQueue.Pop()) {
    rec_nums.push_back(record->RecNum);
    MatchReply(task(), files, std::unique_ptr<TResponseData>(record));
  }
  EXPECT_EQ(rec_nums, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(t_.TakeAnswers().size(), 1u) << "record 1 of the new file answers request 50";
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 1), "X");
  const auto lines = t_.HostLinesWith(replaced);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kHostLogError);
  EXPECT_EQ(t_.LogLinesWith(replaced).size(), 1u);

  // A reply read from the old file beyond the count noted on the new one.
  TReqResp& later = t_.AddWaitingRequest(702, 60);
  later.AnswerRecordsBefore = writer.AnswerCounter.Count(t_.AnswerPath());
  later.AnswerGenerationBefore = writer.AnswerCounter.Generation();
  auto old = std::make_unique<TResponseData>();
  old->SendId = 60;
  old->RecNum = 9;
  old->AnswerCount = 1;
  old->QueryType = "0";
  old->FileGeneration = later.AnswerGenerationBefore - 1;
  MatchReply(task(), files, std::move(old));
  EXPECT_TRUE(t_.TakeAnswers().empty());
}

// The bytes of record `rec_no` of a reply file.
std::string RecordBytes(const std::string& path, std::int32_t rec_no) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.Go(rec_no);
  return std::string(dbf.RecordBuffer(), dbf.RecordLength());
}

// A header that announces far more records than the client wrote, over a
// file extended with zeros (a sparse stretch): the zeros are no replies. The
// file has only the columns a reply of query type "0" needs, so that the two
// million records read fast.
TEST_F(ReplyReaderTest, AZeroFilledStretchIsReportedOnceAndNeverHandedOnOrMarked) {
  constexpr std::int32_t kAnnounced = 2000000;
  ASSERT_TRUE(
      CreateDBFFile(t_.AnswerPath(), {"SBDM|N|4", "SBYY|C|20", "CXLX|C|4", "BYZD|C|2",
                                      "WBZDYXH|N|9", "YDZS|N|4", "TSBS|C|40", "TSBS2|C|4"}));
  AppendReply(t_.AnswerPath(), Reply(81));
  std::int64_t header_length = 0;
  std::int64_t record_length = 0;
  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, t_.AnswerPath());
    header_length = dbf.HeaderLength();
    record_length = dbf.RecordLength();
  }
  std::filesystem::resize_file(
      t_.AnswerPath(), static_cast<std::uintmax_t>(header_length + kAnnounced * record_length));
  {
    platform::File file = platform::File::Open(t_.AnswerPath(), platform::FileMode::kOpenExisting);
    std::uint8_t count[4];
    dbf_format::WriteLE32(count, kAnnounced);
    ASSERT_EQ(file.WriteAt(4, count, sizeof count), 4);
  }
  AppendReply(t_.AnswerPath(), Reply(82));  // the client's next record, after the stretch
  const std::uintmax_t size = std::filesystem::file_size(t_.AnswerPath());
  const std::string second = RecordBytes(t_.AnswerPath(), 2);  // the end-of-file byte, zeros
  const std::string last_zero = RecordBytes(t_.AnswerPath(), kAnnounced);

  t_.AddWaitingRequest(702, 82);
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(task().ReplyQueue.Count(), 2);
  TMarkFiles files;
  OpenMarkFiles(task(), files);
  EXPECT_TRUE(MatchQueuedReplies(task(), files));  // 81 has no request, 82 is answered
  EXPECT_EQ(t_.TakeAnswers().size(), 1u);
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), kAnnounced + 1), "X");

  AppendReply(t_.AnswerPath(), Reply(83));
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{kAnnounced + 2}))
      << "the next scan starts after the stretch";
  reader.End();

  EXPECT_EQ(t_.LogLinesWith(GBK("不是有效记录")).size(), 1u);
  EXPECT_EQ(t_.LogLinesWith(GBK("记录号[2..2000000]不是有效记录")).size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(t_.AnswerPath()),
            size + static_cast<std::uintmax_t>(record_length));
  EXPECT_EQ(RecordBytes(t_.AnswerPath(), 2), second);
  EXPECT_EQ(RecordBytes(t_.AnswerPath(), kAnnounced), last_zero);
  EXPECT_EQ(last_zero, std::string(static_cast<std::size_t>(record_length), '\0'));
}

// The pause after a pass that found nothing ends when the file changes, also
// for a file created after start-up; without notifications it runs out.
TEST_F(ReplyReaderTest, APauseEndsWhenTheFileChangesUnlessNotificationsAreOff) {
  constexpr std::uint32_t kLongPauseMs = 20000;
  for (const bool notifications : {true, false}) {
    SCOPED_TRACE(notifications ? "notifications" : "no notifications");
    test::ReplyTask t;
    platform::SetFileChangeNotificationsForTesting(notifications);
    TReplyReader reader(t.task(), AnswerFileReaderKind(), 5);
    reader.Start();
    platform::SetFileChangeNotificationsForTesting(true);
    ASSERT_EQ(reader.Pass(), kReaderRetryPauseMs) << "the file does not exist yet";
    std::thread client([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      test::CreateAnswerFile(t.AnswerPath());
      AppendReply(t.AnswerPath(), Reply(1));
    });
    const std::uint32_t pause = notifications ? kLongPauseMs : 300;
    const std::uint32_t start = platform::GetTickCount();
    reader.Pause(pause);
    const std::uint32_t waited = platform::TicksSince(start);
    client.join();
    if (notifications) {
      EXPECT_LT(waited, kLongPauseMs);
    } else {
      EXPECT_GE(waited, pause);
    }
    EXPECT_EQ(reader.Pass(), 0u);
    EXPECT_EQ(TakeRecNums(t.task()), (std::vector<std::int32_t>{1}));
    reader.End();
  }
}

// While records keep coming, a pass that found nothing is followed by a
// short sleep, not the pause; after a spell without records the pause runs
// again (here without notifications, so in full), and a record written then
// is handed on by the next pass.
TEST_F(ReplyReaderTest, AReaderPollsWhileRecordsComeAndPausesAgainAfterASpell) {
  if (!platform::kChangeWaitsAreCostly) GTEST_SKIP() << "waits for changes are cheap here";
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  platform::SetFileChangeNotificationsForTesting(false);
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  platform::SetFileChangeNotificationsForTesting(true);
  ASSERT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  Mark(t_.AnswerPath(), 1, *task().Log);
  ASSERT_EQ(reader.Pass(), kReaderIdlePauseMs);
  std::uint32_t start = platform::GetTickCount();
  reader.Pause(kReaderIdlePauseMs);
  EXPECT_LT(platform::TicksSince(start), kReaderIdlePauseMs / 2) << "polling";

  platform::SetClockOffsetForTesting(platform::ClockOffsetForTesting() +
                                     std::chrono::milliseconds(kReaderPollSpellMs));
  ASSERT_EQ(reader.Pass(), kReaderIdlePauseMs);
  constexpr std::uint32_t kShortPauseMs = 300;
  start = platform::GetTickCount();
  reader.Pause(kShortPauseMs);
  EXPECT_GE(platform::TicksSince(start), kShortPauseMs) << "the spell is over";
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(0));
  AppendReply(t_.AnswerPath(), Reply(2));
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{2}));
  reader.End();
}

// A scan starts again at the last record handed on; while the matcher's
// mark is still to come, that record is not handed on again, only when it is
// still unmarked kReaderRehandAfterMs later.
TEST_F(ReplyReaderTest, TheLastRecordHandedOnGoesAgainOnlyWhenStillUnmarkedLater) {
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  ASSERT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  AppendReply(t_.AnswerPath(), Reply(2));
  ASSERT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{2}));

  platform::SetClockOffsetForTesting(platform::ClockOffsetForTesting() +
                                     std::chrono::milliseconds(kReaderRehandAfterMs));
  AppendReply(t_.AnswerPath(), Reply(3));
  EXPECT_EQ(reader.Pass(), 0u);
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{2, 3}));
  reader.End();
}

// The client's acknowledgements of target requests are marked "X" many to a
// lock while replies keep coming: a mark waits until the first held has
// waited kMarkGatherMs, and what is held is written at the end (and before a
// long pause).
TEST_F(ReplyReaderTest, AcknowledgementMarksAreWrittenWhenDueAndAtTheEnd) {
  const test::TColumnValues acknowledgement = {{"CXLX", "103"}, {"WBZDYXH", "4"}, {"YDZS", "1"}};
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  AppendReply(t_.AnswerPath(), acknowledgement);
  AppendReply(t_.AnswerPath(), acknowledgement);
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_TRUE(task().AnswerSeen.load());
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 2), "") << "held";

  platform::SetClockOffsetForTesting(platform::ClockOffsetForTesting() +
                                     std::chrono::milliseconds(kMarkGatherMs));
  reader.Pass();
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 2), "X");
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 3), "X");

  AppendReply(t_.AnswerPath(), acknowledgement);
  EXPECT_EQ(reader.Pass(), kReaderIdlePauseMs);
  // Held while the reader polls; written before a pause that waits for the
  // file's change.
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 4), platform::kChangeWaitsAreCostly ? "" : "X");
  reader.End();
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(test::MarkOf(t_.AnswerPath(), 4), "X");
  EXPECT_TRUE(t_.LogLinesWith(GBK("打处理标志失败")).empty());
}

// A header that counts records the file does not hold at all (a count of
// 2^31 - 1 set during a run): reported once, and no pass fails over it.
TEST_F(ReplyReaderTest, RecordsCountedButNotInTheFileAreReportedOnceAndTheReaderGoesOn) {
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(91));
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  reader.File().Dbf->SetReadRetryPause(0);
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), std::vector<std::int32_t>{1});
  {
    platform::File file = platform::File::Open(t_.AnswerPath(), platform::FileMode::kOpenExisting);
    std::uint8_t count[4];
    dbf_format::WriteLE32(count, 0x7FFFFFFF);
    ASSERT_EQ(file.WriteAt(4, count, sizeof count), 4);
  }
  for (int pass = 0; pass < 3; ++pass) reader.Pass();
  reader.End();
  EXPECT_EQ(t_.LogLinesWith(GBK("不是有效记录")).size(), 1u);
  EXPECT_EQ(t_.LogLinesWith(GBK("记录号[2..2147483647]不是有效记录")).size(), 1u);
  EXPECT_TRUE(t_.HostLines().empty()) << "no pass failed";
}

TEST_F(ReplyReaderTest, TheRoleHandsOnAReplyAppendedWhileItWaitsAndEndsWhenStopped) {
  test::CreateAnswerFile(t_.AnswerPath());
  std::thread role([&] { AnswerFileReader(task(), 5); });
  AppendReply(t_.AnswerPath(), Reply(8));
  EXPECT_TRUE(test::Eventually([&] { return task().ReplyQueue.Count() == 1; }));
  // Stopped while it waits for the file: it ends within a look at the flags.
  const std::uint32_t stopped_at = platform::GetTickCount();
  task().Stopped = true;
  role.join();
  EXPECT_LT(platform::TicksSince(stopped_at), kReaderIdlePauseMs);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace kestrel
