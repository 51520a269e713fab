// The reply-file readers pass by pass: what is handed on, when a scan runs,
// the wait for AnswerSeen, and a file that is missing or goes away.
#include <gtest/gtest.h>

#include <thread>

#include "dbf/DataDefineUnit.h"
#include "forward/ProcessedMarks.h"
#include "forward/ReplyReaders.h"
#include "forward/ReplyTestSupport.h"
#include "forward/Roles.h"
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
  EXPECT_EQ(task().AnswerFile.Dbf, nullptr);
  EXPECT_TRUE(t_.HostLines().empty());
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
  EXPECT_EQ(task().AnswerFile.OpenFailures, 5);
  test::CreateAnswerFile(t_.AnswerPath());
  AppendReply(t_.AnswerPath(), Reply(1));
  EXPECT_EQ(reader.Pass(), 0u);
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(task().AnswerFile.OpenFailures, 0);
  EXPECT_EQ(t_.HostLines().size(), 1u) << "no other line when reading begins";
}

TEST_F(ReplyReaderTest, AFileThatGoesAwayIsReportedAfterThreeFailedOpens) {
  test::CreateAnswerFile(t_.AnswerPath());
  TReplyReader reader(task(), AnswerFileReaderKind(), 5);
  reader.Start();
  reader.Pass();
  task().AnswerFile.Dbf->Close();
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

TEST_F(ReplyReaderTest, TheRoleHandsOnAReplyAppendedWhileItWaitsAndEndsWhenStopped) {
  test::CreateAnswerFile(t_.AnswerPath());
  std::thread role([&] { AnswerFileReader(task(), 5); });
  AppendReply(t_.AnswerPath(), Reply(8));
  EXPECT_TRUE(test::Eventually([&] { return task().ReplyQueue.Count() == 1; }));
  task().Stopped = true;
  role.join();
  EXPECT_EQ(TakeRecNums(task()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(task().AnswerFile.Dbf, nullptr) << "an open file object is freed by the role";
}

}  // namespace
}  // namespace kestrel
