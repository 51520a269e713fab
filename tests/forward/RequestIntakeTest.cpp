// Request intake: what is registered and queued, what is answered at once,
// what is dropped.
#include "forward/RequestIntake.h"

#include <gtest/gtest.h>

#include "forward/AnswerSender.h"
#include "forward/ErrorAnswer.h"
#include "forward/RequestFixture.h"
#include "forward/RequestWriter.h"
#include "forward/RequestWriterPass.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::RequestRow;

// The row most tests send. They vary the function number, the branch and the sender id around it,
// so its fields stay the same throughout.
const RequestRow kRow = {{"branch_no", "8"}, {"fund_account", "10086"}, {"password", "pw"}};

// No writer or sender thread runs here. The tests call intake on their own thread, so the queues
// hold just what intake left there until a test pops it or calls a pass. An answer popped from
// AnswerQueue belongs to the test, which puts it in a unique_ptr.
class RequestIntakeTest : public test::RequestFixture {
 protected:
  // The error answer's one row (error_no, error_info) of a record on AnswerQueue.
  std::vector<std::string> ErrorAnswerRow(const TReqResp& answer) {
    const test::UnpackedTable table = test::Unpack(answer.AnswerData.data(), answer.AnswerLength());
    EXPECT_EQ(table.columns, (std::vector<std::string>{"error_no", "error_info"}));
    EXPECT_EQ(table.rows.size(), 1u);
    // An ASSERT cannot be used in a function that returns a value, so the count check above does
    // not stop here. Without rows the empty vector makes the caller's comparison fail, where
    // front() would be undefined.
    return table.rows.empty() ? std::vector<std::string>{} : table.rows.front();
  }
};

TEST_F(RequestIntakeTest, AcceptedRequestIsRegisteredThenQueuedWithItsMessage) {
  // Built by hand and passed to OnQueryReceive directly, because the test later compares the
  // stored bytes with the message.
  const std::string message = test::RequestMessage(701, 8, 1234, {kRow});
  OnQueryReceive(task_, 701, 8, 1234, message.data(), static_cast<std::int32_t>(message.size()));

  TReqResp* waiting = Waiting(1234);
  ASSERT_NE(waiting, nullptr);
  ASSERT_EQ(task_.RequestQueue.Count(), 1);
  TReqResp* queued = task_.RequestQueue.Pop();
  // The waiting list and the queue share one record, not two copies. Whoever takes it off the
  // queue must not free it while the list still points to it.
  EXPECT_EQ(queued, waiting);
  task_.RequestQueue.Push(queued);  // the fixture releases it
  EXPECT_EQ(queued->FuncNo, 701);
  EXPECT_EQ(queued->BranchNo, 8);
  EXPECT_EQ(queued->SenderId, 1234);
  EXPECT_EQ(std::string(queued->RequestData.begin(), queued->RequestData.end()), message);
  EXPECT_EQ(queued->IsError, 0);
  EXPECT_EQ(task_.AnswerQueue.Count(), 0);

  EXPECT_EQ(LogLines("COM"),
            std::vector<std::string>{GBK("Received营业部号[8]SenderID[1234]功能号[701]")});
  EXPECT_EQ(MonitorRows()["8"].requests, 1);
  EXPECT_TRUE(host_log_.empty());
}

TEST_F(RequestIntakeTest, UnsupportedFunctionsAreAnsweredAtOnceWithErrorThree) {
  // 722 does have a request mapping, as the mapping tests show, yet intake refuses it just like
  // 999, which nothing maps.
  for (const std::int32_t func_no : {722, 999}) {
    Receive(func_no, 8, 55, {kRow});
    ASSERT_EQ(task_.AnswerQueue.Count(), 1);
    // Taking the answer off in each round empties the queue again, so the count of 1 also holds
    // for the second function number.
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    EXPECT_EQ(answer->IsError, 1);
    EXPECT_EQ(answer->FuncNo, func_no);
    EXPECT_EQ(
        ErrorAnswerRow(*answer),
        (std::vector<std::string>{"3", GBK("功能号") + std::to_string(func_no) + GBK("不支持")}));
  }
  EXPECT_EQ(task_.RequestQueue.Count(), 0);
  EXPECT_EQ(WaitingCount(), 0);
  EXPECT_EQ(LogLines("COM"),
            (std::vector<std::string>{GBK("收到非本转换程序可以处理的功能号[722]"),
                                      GBK("收到非本转换程序可以处理的功能号[999]")}));
  ASSERT_EQ(host_log_.size(), 2u);
  EXPECT_EQ(host_log_[1], std::make_pair(8, GBK("收到非本转换程序可以处理的功能号[999]")));
  // A refused request still counts as received by its branch.
  EXPECT_EQ(MonitorRows()["8"].requests, 2);
}

TEST_F(RequestIntakeTest, SenderIdThatWbzdyxhCannotHoldIsAnsweredAndNeverWritten) {
  // WBZDYXH is nine characters wide and the minus sign takes one of them: 999999999 and -99999999
  // just fit, while 1000000000 and -100000000 need ten.
  const struct {
    std::int32_t sender_id;
    bool accepted;
  } cases[] = {{999999999, true}, {-99999999, true}, {1000000000, false}, {-100000000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender_id);
    Receive(701, 8, c.sender_id, {kRow});
    EXPECT_EQ(Waiting(c.sender_id) != nullptr, c.accepted);
    // An accepted request has no answer yet. It stays queued for the writer passes at the end of
    // the test.
    if (c.accepted) continue;
    ASSERT_EQ(task_.AnswerQueue.Count(), 1);
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    EXPECT_EQ(answer->IsError, 1);
    EXPECT_EQ(ErrorAnswerRow(*answer),
              (std::vector<std::string>{
                  "3", "SenderID" + std::to_string(c.sender_id) + GBK("超出范围")}));
  }
  EXPECT_EQ(task_.RequestQueue.Count(), 2);
  EXPECT_EQ(MonitorRows()["8"].requests, 4);
  ASSERT_EQ(host_log_.size(), 2u);
  EXPECT_EQ(host_log_[0], std::make_pair(8, GBK("收到超出范围的SenderID[1000000000]功能号[701]")));

  // Only the two that fit reach the request file.
  OpenRequestFileForRun(task_, writer_);
  // A paced pass takes one request and an unpaced one takes what is queued. Three passes write
  // both requests either way, and a pass over the empty queue must add nothing.
  RequestWriterPass(task_, writer_);
  RequestWriterPass(task_, writer_);
  RequestWriterPass(task_, writer_);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[0].columns.at("WBZDYXH"), "999999999");
  EXPECT_EQ(Records()[1].columns.at("WBZDYXH"), "-99999999");
}

// Its outcome could never be reported back: the replies with that sender id
// go to the older request.
TEST_F(RequestIntakeTest, ARequestWhoseSenderIdIsWaitingIsRefusedAndNeverWritten) {
  Receive(701, 8, 77, {kRow});
  TReqResp* first = Waiting(77);
  // Another function and another branch, so the sender id alone causes the refusal.
  Receive(702, 9, 77, {kRow});
  // The same pointer as before: the second request neither replaced the first nor joined it in the
  // list.
  EXPECT_EQ(Waiting(77), first);
  EXPECT_EQ(WaitingCount(), 1);
  EXPECT_EQ(task_.RequestQueue.Count(), 1);
  ASSERT_EQ(task_.AnswerQueue.Count(), 1);
  std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
  EXPECT_EQ(answer->FuncNo, 702);
  EXPECT_EQ(answer->IsError, 1);
  EXPECT_EQ(ErrorAnswerRow(*answer),
            (std::vector<std::string>{"4", GBK("请求未能转发:SenderID77已有请求在等待应答")}));

  OpenRequestFileForRun(task_, writer_);
  RequestWriterPass(task_, writer_);
  EXPECT_EQ(Records().size(), 1u) << "only the first reaches the request file";
  EXPECT_EQ(task_.RequestQueue.Count(), 0);
}

// The request writer never runs after a failed start-up: what was queued and
// what comes until the connection closes is answered at once.
TEST_F(RequestIntakeTest, RequestsOfAFailedStartUpAreAnsweredAsNotForwarded) {
  Receive(701, 8, 1, {kRow});
  Receive(702, 8, 2, {kRow});
  // The flag is set before the queue is emptied, so a request arriving from then on is answered on
  // receipt instead of being queued with no writer to take it.
  task_.StartFailed = true;
  AnswerQueuedRequestsAsNotForwarded(task_, StartFailedReason());
  Receive(703, 8, 3, {kRow});
  EXPECT_EQ(task_.RequestQueue.Count(), 0);
  EXPECT_EQ(WaitingCount(), 0);
  ASSERT_EQ(task_.AnswerQueue.Count(), 3);
  // 701 and 702 are answered in queue order when the queue is emptied, then 703 on its own
  // receipt.
  for (const std::int32_t func_no : {701, 702, 703}) {
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    EXPECT_EQ(answer->FuncNo, func_no);
    EXPECT_EQ(answer->IsError, 1);
    EXPECT_EQ(ErrorAnswerRow(*answer),
              (std::vector<std::string>{"4", GBK("请求未能转发:任务初始化失败")}));
  }
}

TEST_F(RequestIntakeTest, BeyondIMaxWaitingARequestIsAnsweredAtOnceAndTheRunIsLoggedTwice) {
  task_.Config.iMaxWaiting = 3;
  for (std::int32_t sender_id = 1; sender_id <= 5; ++sender_id) Receive(701, 8, sender_id, {kRow});
  EXPECT_EQ(task_.RequestQueue.Count(), 3);
  // Senders 1 to 3 fill the limit. 4 and 5 are refused and not counted, or refusals would
  // themselves use up the limit.
  EXPECT_EQ(task_.Unanswered.load(), 3);
  ASSERT_EQ(task_.AnswerQueue.Count(), 2);
  for (std::int32_t sender_id : {4, 5}) {
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    EXPECT_EQ(answer->SenderId, sender_id);
    EXPECT_FALSE(answer->Admitted);
    EXPECT_EQ(ErrorAnswerRow(*answer),
              (std::vector<std::string>{"4", GBK("请求未能转发:等待应答的请求已达上限[3]")}));
  }
  EXPECT_EQ(Waiting(4), nullptr);

  // One answered: the next is admitted, and that ends the run.
  std::unique_ptr<TReqResp> first(task_.RequestQueue.Pop());
  {
    TSortedListLock lock(task_.WaitingList);
    // The record leaves the list before it is released, so the list never points to a freed
    // record.
    task_.WaitingList.Remove(false, first->SenderId);
  }
  ReleaseRequest(task_, std::move(first));
  Receive(701, 8, 6, {kRow});
  EXPECT_NE(Waiting(6), nullptr);
  // The release took the count from 3 to 2, and sender 6 brought it back to 3.
  EXPECT_EQ(task_.Unanswered.load(), 3);
  // Two refusals give one line at the start of the run and one at its end, which carries their
  // number. A long run therefore cannot flood the host log.
  EXPECT_EQ(host_log_,
            (std::vector<std::pair<int, std::string>>{
                {kHostLogError, GBK("等待应答的请求已达上限[3],开始以错误应答")},
                {kHostLogError, GBK("等待应答的请求已低于上限[3],此前2个请求已以错误应答")}}));
}

// A backlog's records and messages come from RequestMemory, whose page
// blocks go back to the system once it has drained.
TEST_F(RequestIntakeTest, AWaitingBacklogsMemoryLeavesTheProcessOnceAnswered) {
  if (RequestMemory().HeapOnly())
    GTEST_SKIP() << "the sanitizer's build keeps requests in the heap";
  // RequestMemory may already hold blocks from earlier work in this process, so both checks below
  // measure against this count.
  const std::size_t before = RequestMemory().PageBlocks();
  constexpr std::int32_t kBacklog = 3000;
  for (std::int32_t sender_id = 1; sender_id <= kBacklog; ++sender_id) {
    Receive(701, 8, sender_id, {kRow});
  }
  ASSERT_EQ(task_.RequestQueue.Count(), kBacklog);
  EXPECT_GE(RequestMemory().PageBlocks(), before + 9)
      << "records, messages and nodes, 3000 of each";
  {
    TSortedListLock lock(task_.WaitingList);
    // This drops the list's nodes only. The records are still on RequestQueue and are released
    // once each by the loop below.
    task_.WaitingList.ClearNodes();
  }
  while (TReqResp* request = task_.RequestQueue.Pop())
    ReleaseRequest(task_, std::unique_ptr<TReqResp>(request));
  EXPECT_EQ(task_.Unanswered.load(), 0);
  // At most one empty page block kept for each of the three sizes.
  EXPECT_LE(RequestMemory().PageBlocks(), before + 3);
}

TEST_F(RequestIntakeTest, IMaxWaitingZeroLimitsNothingAndRefusalsAreNotCounted) {
  task_.Config.iMaxWaiting = 0;
  for (std::int32_t sender_id = 1; sender_id <= 3; ++sender_id) Receive(701, 8, sender_id, {kRow});
  // Sender 1 is still waiting, so this is refused. With the 999 below it makes the two answers,
  // while the count stays at the three admitted.
  Receive(701, 8, 1, {kRow});  // waiting already
  Receive(999, 8, 9, {kRow});  // unsupported
  EXPECT_EQ(task_.RequestQueue.Count(), 3);
  EXPECT_EQ(task_.AnswerQueue.Count(), 2);
  EXPECT_EQ(task_.Unanswered.load(), 3);
}

// The stop answers what intake took in and the writer will not write, and
// what comes while it stops: the AR side may send those to the next run.
TEST_F(RequestIntakeTest, WhileTheTaskStopsRequestsAreAnsweredAsNotForwarded) {
  Receive(701, 8, 1, {kRow});
  task_.Stopped = true;
  Receive(702, 8, 2, {kRow});
  // 999 is unsupported, but during a stop it gets the stopping answer, not error 3: the stop is
  // checked first.
  Receive(999, 8, 3, {kRow});
  AnswerQueuedRequestsAsNotForwarded(task_, StoppingReason());
  Receive(703, 8, 4, {kRow});

  EXPECT_EQ(task_.RequestQueue.Count(), 0);
  EXPECT_EQ(WaitingCount(), 0);
  ASSERT_EQ(task_.AnswerQueue.Count(), 4);
  // 2 and 3 were answered on receipt, 1 only when the queue was emptied, and 4 after that.
  for (const std::int32_t sender_id : {2, 3, 1, 4}) {
    std::unique_ptr<TReqResp> answer(task_.AnswerQueue.Pop());
    EXPECT_EQ(answer->SenderId, sender_id);
    EXPECT_EQ(ErrorAnswerRow(*answer),
              (std::vector<std::string>{"4", GBK("请求未能转发:任务正在停止")}));
    // Only sender 1 was admitted. Releasing the other three must leave the count alone, or it
    // would end below 0.
    ReleaseRequest(task_, std::move(answer));
  }
  EXPECT_EQ(task_.Unanswered.load(), 0);
  // Only the one received before the stop was logged and counted.
  EXPECT_EQ(LogLines("COM").size(), 1u);
  EXPECT_TRUE(host_log_.empty());
}

TEST_F(RequestIntakeTest, EmptyMessageIsAcceptedAndQueued) {
  // Intake does not judge the body. The writer later answers such a request with error 4.
  OnQueryReceive(task_, 705, 3, 9, nullptr, 0);
  ASSERT_NE(Waiting(9), nullptr);
  EXPECT_TRUE(Waiting(9)->RequestData.empty());
  EXPECT_EQ(task_.RequestQueue.Count(), 1);
}

}  // namespace
}  // namespace kestrel
