// The answer sender against an in-process AR server: what the server gets,
// the return code, the monitor's counters, the log line, a server that has
// gone away, a server that stops reading.
#include "forward/AnswerSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "forward/ConnectedTask.h"
#include "forward/PackError.h"
#include "forward/StateMonitor.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "support/messaging/ConnectionFaults.h"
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
  EXPECT_EQ(TAnswerSender(t.task()).SendPass(), 1);
  EXPECT_EQ(t.task().AnswerQueue.Count(), 0);
  const auto answer = t.server().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->ReturnCode(), 1001);
  EXPECT_EQ(test::Cell(BodyOf(*answer), 0, "error_no"), "1001");
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 1));
  EXPECT_EQ(t.monitor().TakeSecond().answers_sent, 0);
}

// A backlog's memory goes back to the system each time another tenth of it
// has been answered and once more when the answers have stopped for a while;
// a smaller one costs no walk of the heap.
TEST(AnswerSender, ABacklogGivesItsMemoryBackAsItDrainsAndOnceQuiet) {
  test::ConnectedTask t;
  TAnswerSender sender(t.task());
  constexpr std::int32_t kBacklog = TAnswerSender::kTrimmedBacklog;
  for (const std::int32_t unanswered : {kBacklog - 1, 0}) {
    t.task().Unanswered = unanswered;
    sender.SendPass();
  }
  EXPECT_EQ(sender.MemoryReturns(), 0) << "below kTrimmedBacklog";
  // Answered a twentieth at a time: a walk every second step, the last at
  // a tenth left.
  for (int step = 0; step <= 18; ++step) {
    QueueErrorAnswer(t, 799, 600 + step, 0);  // answers going: not quiet
    t.task().Unanswered = kBacklog - step * kBacklog / 20;
    EXPECT_EQ(sender.SendPass(), 1);
    EXPECT_EQ(sender.MemoryReturns(), step / 2) << "at " << t.task().Unanswered;
  }
  t.task().Unanswered = 0;
  sender.SendPass();
  EXPECT_EQ(sender.MemoryReturns(), 9) << "the backlog is over at a tenth";

  QueueErrorAnswer(t, 799, 503, 0);
  EXPECT_EQ(sender.SendPass(), 1);
  sender.SendPass();
  EXPECT_EQ(sender.MemoryReturns(), 9) << "an answer just went";
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(TAnswerSender::kQuietBeforeTrimMs));
  sender.SendPass();
  sender.SendPass();
  platform::SetClockOffsetForTesting(std::chrono::milliseconds(0));
  EXPECT_EQ(sender.MemoryReturns(), 10) << "once when quiet";
}

TEST(AnswerSender, AnUnsupportedFunctionsAnswerGoesWithoutAReturnCode) {
  test::ConnectedTask t;
  const std::int32_t serial = QueueErrorAnswer(t, 799, 502, 0);
  TAnswerSender(t.task()).SendPass();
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
  t.task().AnswerQueue.Push(request.release());

  TAnswerSender(t.task()).SendPass();
  const auto answer = t.server().AnswerTo(serial);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(test::CellFloat(BodyOf(*answer), 0, "enable_amount"), 88.5);
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(1, 0));
  EXPECT_EQ(t.monitor().TakeSecond().answers_sent, 1);
  const auto lines = t.LogLinesWith(GBK("Send营业部号[8]SenderID[503]功能号[702]应答:"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\x01"
                          "enable_amount\x01"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\0'), std::string::npos);
}

TEST(AnswerSender, WithTheServerGoneTheAnswersAreDroppedAndCountedInOneLine) {
  test::ConnectedTask t;
  QueueErrorAnswer(t, 706, 504, 1001);
  QueueErrorAnswer(t, 706, 505, 1002);
  t.task().Unanswered = 2;
  for (TReqResp* request : {t.task().AnswerQueue.Pop(), t.task().AnswerQueue.Pop()}) {
    request->Admitted = true;
    t.task().AnswerQueue.Push(request);
  }
  t.StopServer();
  ASSERT_TRUE(test::Eventually([&] { return !t.task().Comm->IsUsable(); }));
  {
    TAnswerSender sender(t.task());
    EXPECT_EQ(sender.SendPass(), 0);
    EXPECT_EQ(sender.Kept(), 0u);
    EXPECT_TRUE(t.HostLinesWith(GBK("发送应答时发生错误：")).empty())
        << "counted when the run ends";
  }
  EXPECT_EQ(t.task().AnswerQueue.Count(), 0);
  EXPECT_EQ(t.task().Unanswered.load(), 0);
  const auto lines = t.HostLinesWith(GBK("发送应答时发生错误："));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kHostLogError);
  EXPECT_NE(lines[0].text.find(GBK(",连接断开,2个应答未能发送")), std::string::npos)
      << lines[0].text;
  // Each answer that never left is named in the task's own log, for the
  // day's reconciliation.
  EXPECT_EQ(t.LogLinesWith(GBK("SenderID[504]功能号[706]应答发送失败:")).size(), 1u);
  EXPECT_EQ(t.LogLinesWith(GBK("SenderID[505]功能号[706]应答发送失败:")).size(), 1u);
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 0)) << "nothing sent, nothing counted";
}

// An answer large enough that a few fill the sockets of a server that does
// not read.
std::int32_t QueueLargeAnswer(test::ConnectedTask& t, std::int32_t sender_id) {
  auto request = std::make_unique<TReqResp>();
  const std::int32_t serial = t.ReceivedRequest(702, sender_id, *request);
  request->Packer = TQ7Comm::NewPacker();
  PackError(*request->Packer, 5, std::string(256 * 1024, 'x'));
  const auto* data = static_cast<const std::uint8_t*>(request->Packer->PackedData());
  request->AnswerData.assign(data, data + request->Packer->PackedLength());
  t.task().AnswerQueue.Push(request.release());
  return serial;
}

TEST(AnswerSender, AFullSendQueueKeepsEveryAnswerUntilTheServerReadsAgain) {
  // A queue of one message that refuses at once: the first answers the
  // sockets cannot take leave it full.
  test::ConnectedTask t({"send_queue_size=1", "send_wait_ms=0"});
  constexpr int kAnswers = 80;  // 20 MB, more than loopback's buffers hold
  std::vector<std::int32_t> serials;
  for (int i = 0; i < kAnswers; ++i) serials.push_back(QueueLargeAnswer(t, 600 + i));
  t.server().server().StallReading(std::chrono::minutes(1));

  TAnswerSender sender(t.task());
  ASSERT_TRUE(test::Eventually([&] {
    sender.SendPass();
    return sender.Kept() > 0;
  }));
  EXPECT_EQ(t.HostLinesWith(GBK("应答发送受阻,连接仍在,应答保留待发:")).size(), 1u);
  sender.SendPass();
  ASSERT_GT(sender.Kept(), 0u) << "still kept while the server does not read";

  t.server().server().StallReading(std::chrono::milliseconds(0));
  ASSERT_TRUE(test::Eventually([&] {
    sender.SendPass();
    return sender.Kept() == 0;
  }));
  for (std::int32_t serial : serials) {
    EXPECT_TRUE(t.server().AnswerTo(serial).has_value()) << "answer to serial " << serial;
  }
  EXPECT_EQ(t.HostLinesWith(GBK("应答发送受阻")).size(), 1u) << "one line for the run";
  const auto ended = t.HostLinesWith(GBK("应答恢复发送,此前连续"));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(t.HostLinesWith(GBK("发送应答时发生错误：")).empty());
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(kAnswers, 0));
}

// The full send queue's path without the 20 MB: the library refuses three
// sends while the connection stays usable.
TEST(AnswerSender, SendsTheLibraryRefusesOnAUsableConnectionAreKeptAndSentLater) {
  test::ConnectedTask t;
  test::ConnectionFaults faults;
  const std::int32_t first = QueueErrorAnswer(t, 706, 510, 1001);
  const std::int32_t second = QueueErrorAnswer(t, 706, 511, 1001);
  faults.RefuseSends(1009, 3);
  TAnswerSender sender(t.task());
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(sender.SendPass(), 0) << pass;
    EXPECT_EQ(sender.Kept(), 2u) << pass;
  }
  EXPECT_EQ(t.HostLinesWith(GBK("应答发送受阻,连接仍在,应答保留待发:[1009]")).size(), 1u);
  EXPECT_EQ(sender.SendPass(), 2);
  EXPECT_EQ(sender.Kept(), 0u);
  EXPECT_TRUE(t.server().AnswerTo(first).has_value());
  EXPECT_TRUE(t.server().AnswerTo(second).has_value());
  EXPECT_EQ(t.HostLinesWith(GBK("应答恢复发送,此前连续3次发送失败,保留的应答均已发出")).size(), 1u);
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 2));
}

// The path of an AR server that dies in the middle of the answers and comes
// back, through faults injected into the library's calls: the answer the
// loss meets and those after it are dropped and counted in one line, the
// state monitor reports the loss until a connect succeeds, and the answers
// after it go out.
TEST(AnswerSender, AConnectionLostInTheMiddleOfTheSendsDropsTheRestUntilItIsBack) {
  test::ConnectedTask t;
  test::ConnectionFaults faults;
  const std::int32_t before = QueueErrorAnswer(t, 706, 520, 1001);
  QueueErrorAnswer(t, 706, 521, 1001);
  QueueErrorAnswer(t, 706, 522, 1001);
  faults.LoseConnectionAtSend(2);
  faults.RefuseConnects(1004);
  TAnswerSender sender(t.task());
  EXPECT_EQ(sender.SendPass(), 1);
  EXPECT_EQ(sender.Kept(), 0u) << "a lost connection keeps nothing";
  EXPECT_TRUE(t.server().AnswerTo(before).has_value());
  EXPECT_EQ(t.LogLinesWith(GBK("SenderID[521]功能号[706]应答发送失败:[1007]")).size(), 1u);
  EXPECT_EQ(t.LogLinesWith(GBK("SenderID[522]功能号[706]应答发送失败:[1008]")).size(), 1u);

  CheckConnection(t.task());
  EXPECT_EQ(t.HostLinesWith(GBK("Q7连接断开：[1004]")).size(), 1u);
  faults.RefuseConnects(0);
  CheckConnection(t.task());
  EXPECT_EQ(t.HostLinesWith(GBK("Q7连接：重新建立连接成功!")).size(), 1u);

  const std::int32_t after = QueueErrorAnswer(t, 706, 523, 1001);
  EXPECT_EQ(sender.SendPass(), 1);
  EXPECT_TRUE(t.server().AnswerTo(after).has_value());
  const auto dropped = t.HostLinesWith(GBK("发送应答时发生错误："));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].text.find(GBK(",连接断开,2个应答未能发送")), std::string::npos)
      << dropped[0].text;
  EXPECT_EQ(t.AnswersAndErrors("8"), std::make_pair(0, 2));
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
