// The answer sender against an in-process AR server: what the server gets,
// the return code, the monitor's counters, the log line, a server that has
// gone away.
#include "forward/AnswerSender.h"

#include <gtest/gtest.h>

#include <thread>

#include "forward/ConnectedTask.h"
#include "forward/PackError.h"
#include "forward/Roles.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Gbk.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {

// A request with an error answer ready, on AnswerQueue.
std::int32_t QueueErrorAnswer(test::ConnectedTask& t, std::int32_t func_no, std::int32_t sender_id,
                              std::int32_t error_code) {
  // The unique_ptr owns the record until the push at the end, so an exception thrown while packing
  // does not leak it.
  auto request = std::make_unique<TReqResp>();
  // This blocks until the task's connection has received the request, then fills in the function,
  // the sender, branch 8 and the request's bytes. The serial it returns is what the tests later
  // look the answer up by.
  const std::int32_t serial = t.ReceivedRequest(func_no, sender_id, *request);
  request->Packer = TQ7Comm::NewPacker();
  // A zero code is packed as -1, while ErrorCode below keeps the 0. So (799, 502, 0) gives a body
  // that reports an error and a record that has no return code to send.
  PackError(*request->Packer, error_code == 0 ? -1 : error_code, GBK("不支持的功能号"));
  const auto* data = static_cast<const std::uint8_t*>(request->Packer->PackedData());
  request->AnswerData.assign(data, data + request->Packer->PackedLength());
  request->ErrorCode = error_code;
  request->IsError = 1;
  // release() hands the record over to the queue; request is null afterwards and must not be used.
  t.task().AnswerQueue.Push(request.release());
  return serial;
}

// Throwing on a missing body makes the test fail with a message instead of dereferencing a null
// pointer.
q7sdk::Packet BodyOf(const q7sdk::Answer& answer) {
  const std::string* body = answer.Body();
  if (body == nullptr) throw std::runtime_error("answer without body");
  return q7sdk::DecodePacket(*body);
}

TEST(AnswerSender, AnErrorReplysAnswerCarriesItsReturnCodeAndCountsAsAnError) {
  test::ConnectedTask t;
  const std::int32_t serial = QueueErrorAnswer(t, 706, 501, 1001);
  EXPECT_EQ(SendQueuedAnswers(t.task()), 1);
  EXPECT_EQ(t.task().AnswerQueue.Count(), 0);
  const auto answer = t.server().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ReturnCode(), 1001);
  EXPECT_EQ(test::Cell(BodyOf(*answer), 0, "error_no"), "1001");
  // The pair is answers, then errors: the error reply raises only the second, and it stays out of
  // the per-second answers_sent as well.
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 1));
  EXPECT_EQ(t.monitor().TakeSecond().answers_sent, 0);
}

TEST(AnswerSender, AnUnsupportedFunctionsAnswerGoesWithoutAReturnCode) {
  test::ConnectedTask t;
  const std::int32_t serial = QueueErrorAnswer(t, 799, 502, 0);
  SendQueuedAnswers(t.task());
  const auto answer = t.server().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ReturnCode().has_value());
  EXPECT_EQ(test::Cell(BodyOf(*answer), 0, "error_info"), GBK("不支持的功能号"));
}

TEST(AnswerSender, AnAnswerIsSentCountedAndLoggedWithItsZeroBytesShown) {
  test::ConnectedTask t;
  auto request = std::make_unique<TReqResp>();
  const std::int32_t serial = t.ReceivedRequest(702, 503, *request);
  request->Packer = TQ7Comm::NewPacker();
  request->Packer->StartPack();
  request->Packer->DeclareField("enable_amount", 'S', 255, 4);
  request->Packer->PutFloat(88.5);
  request->Packer->FinishPack();
  const auto* data = static_cast<const std::uint8_t*>(request->Packer->PackedData());
  request->AnswerData.assign(data, data + request->Packer->PackedLength());
  // IsError was left alone, unlike in QueueErrorAnswer, so this record counts as an answer and
  // gives (1, 0).
  t.task().AnswerQueue.Push(request.release());

  SendQueuedAnswers(t.task());
  const auto answer = t.server().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(test::CellFloat(BodyOf(*answer), 0, "enable_amount"), 88.5);
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(1, 0));
  EXPECT_EQ(t.monitor().TakeSecond().answers_sent, 1);
  const auto lines = t.LogLinesWith(GBK("Send营业部号[8]SenderID[503]功能号[702]应答:"));
  ASSERT_EQ(lines.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows it: written in
  // one piece, the "e" of enable_amount would become part of the escape.
  EXPECT_NE(lines[0].find("\x01"
                          "enable_amount\x01"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\0'), std::string::npos);
}

TEST(AnswerSender, WithTheServerGoneEachSendIsReportedAndTheQueueEmpties) {
  test::ConnectedTask t;
  QueueErrorAnswer(t, 706, 504, 1001);
  QueueErrorAnswer(t, 706, 505, 1002);
  t.StopServer();
  // The client notices the lost connection some time after the server has stopped. The sends must
  // wait for that, or they might still meet a connection that counts as usable.
  ASSERT_TRUE(test::Eventually([&] { return !t.task().Comm->IsUsable(); }));
  // The return value counts the records taken from the queue, so two failed sends still give 2.
  EXPECT_EQ(SendQueuedAnswers(t.task()), 2);
  EXPECT_EQ(t.task().AnswerQueue.Count(), 0);
  const auto lines = t.HostLinesWith(GBK("发送应答时发生错误："));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, kHostLogError);
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 0)) << "nothing sent, nothing counted";
}

TEST(AnswerSender, TheRoleSendsWhatIsQueuedUntilTheWriterEnds) {
  test::ConnectedTask t;
  std::thread role([&] { startDoResponse(t.task(), 2); });
  const std::int32_t serial = QueueErrorAnswer(t, 706, 506, 1003);
  // EXPECT rather than ASSERT, so that a missing answer does not leave the test before join():
  // destroying a joinable std::thread ends the process.
  EXPECT_TRUE(t.server().AnswerTo(serial).has_value());
  // The flag is set before the wake-up, so that the woken role finds it; in the other order the
  // role could look too early and go back to waiting.
  t.task().WriterEnded = true;
  t.task().WakeRoles();
  role.join();
}

}  // namespace
}  // namespace kestrel
