// The stand-in library's connection against its own server side: connecting,
// the order of servers, failures and their texts, a lost server, and bytes
// that break the protocol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/Q7SDK.h"
#include "q7sdk/Frame.h"
#include "q7sdk/LinkClock.h"
#include "q7sdk/Message.h"
#include "q7sdk/Objects.h"
#include "q7sdk/Server.h"
#include "support/messaging/Eventually.h"
#include "support/messaging/RefusedPort.h"

namespace kestrel {
namespace {

using ::testing::StartsWith;
using namespace std::chrono_literals;
using test::Eventually;

// Records the messages it receives; `on_data` runs on the library's thread.
class RecordingCallback final : public IConnectionCallback {
 public:
  std::int32_t KESTREL_Q7_CALL QueryInterface(const Q7InterfaceId&, void**) override {
    return kQ7NoInterface;
  }
  // The count only shows who holds the callback. Release never deletes, because the tests keep the
  // object on the stack, so it starts at 0 and is back at 0 once the connection has let go.
  std::uint32_t KESTREL_Q7_CALL AddRef() override { return ++refs; }
  std::uint32_t KESTREL_Q7_CALL Release() override { return --refs; }
  void KESTREL_Q7_CALL OnConnected(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL Reserved01(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL OnLoggedIn(IConnectionInterface*) override {}
  // Counted atomically, since the library may call this on its own thread while the test reads the
  // number.
  void KESTREL_Q7_CALL OnClosed(IConnectionInterface*) override { ++closed; }
  void KESTREL_Q7_CALL Reserved04(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved05(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL DataReceived(IConnectionInterface* connection, std::int32_t,
                                    const void* data, std::int32_t length) override {
    // The copy is made before the hook runs, because the hook may release the connection that the
    // data came with.
    const std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
    // The hook runs without the lock and before the message is recorded. It may therefore call
    // into the connection, and once Message returns this message, its hook has finished.
    if (on_data) on_data(connection, bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(bytes);
    arrived_.notify_all();
  }
  void KESTREL_Q7_CALL Reserved07(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved08(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved09(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved10(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved11(IConnectionInterface*, std::int32_t, std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved12(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved13(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) override {}

  // The n-th message received (from 0), waiting for it to arrive.
  std::optional<std::string> Message(std::size_t n) {
    // Messages are not removed, so the same one can be asked for again, as the tests do when they
    // build several answers to message 0. After ten seconds without it the result is nullopt.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, 10s, [&] { return messages_.size() > n; })) return std::nullopt;
    return messages_[n];
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  std::atomic<std::uint32_t> refs{0};
  std::atomic<int> closed{0};
  // Read without the lock, so it has to be set before a message can arrive.
  std::function<void(IConnectionInterface*, const std::string&)> on_data;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;
};

// Gives a connection that is configured but not yet started: the caller still has to call
// Initialize, with a callback or null, and then ConnectWait.
Q7Ptr<IConnectionInterface> Connection(const std::string& servers, const std::string& login = "7") {
  auto config = NewConfig();
  config->PutString("q7sdk", "servers", servers.c_str());
  config->PutString("q7sdk", "login_name", login.c_str());
  return NewConnection(config.get());
}

bool Usable(IConnectionInterface& connection) {
  // Only the usable bit is tested, so other bits in the status do not matter.
  return (connection.StatusBits() & kQ7StatusUsable) != 0;
}

// A loopback address on which nothing listens, for the life of the test.
std::string DeadAddress(const test::RefusedPort& refused) {
  return "127.0.0.1:" + std::to_string(refused.port());
}

// Builds the answer from the request itself, so the tags that tie it to that request, such as its
// serial, come from there and only the body is new.
std::string AnswerFor(const std::string& request_bytes, const std::string& body) {
  auto message = NewESBMessage(0);
  message->LoadBytes(request_bytes.data(), static_cast<std::int32_t>(request_bytes.size()));
  message->MakeAnswer();
  TagOf(*message, q7sdk::kTagBody)
      ->SetRawBytes(body.data(), static_cast<std::int32_t>(body.size()));
  std::int32_t length = 0;
  const void* data = message->SaveBytes(&length);
  // SaveBytes gives a pointer, not a copy, and message goes when this function returns, so the
  // bytes are copied into a string first.
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// SendRaw's result: 0, or the code and its text.
std::string Send(IConnectionInterface& connection, const std::string& bytes, std::int32_t mode) {
  const std::int32_t code =
      connection.SendRaw(bytes.data(), static_cast<std::int32_t>(bytes.size()), mode);
  return code == 0 ? "0" : std::to_string(code) + " " + connection.ErrorText(code);
}

TEST(Q7Connection, LogsInReceivesRequestsAndSendsAnswers) {
  q7sdk::Server server;
  RecordingCallback callback;
  auto connection = Connection(server.address(), "task-7");
  ASSERT_EQ(connection->Initialize(&callback), 0);
  EXPECT_EQ(callback.refs.load(), 1u) << "the connection holds the callback";
  const std::int32_t result = connection->ConnectWait(5000);
  ASSERT_EQ(result, 0) << connection->ErrorText(result);
  EXPECT_TRUE(Usable(*connection));
  EXPECT_EQ(server.Clients(), std::vector<std::string>{"task-7"});

  // The mode also serves as the index of the message and as part of the sender id, so the loop
  // needs the two modes to be 0 and 1, in this order.
  for (std::int32_t mode : {kQ7SendWait, kQ7SendQueued}) {
    const std::int32_t serial = server.SendRequest({701, 8, 1234 + mode, std::string("body")});
    const auto bytes = callback.Message(static_cast<std::size_t>(mode));
    ASSERT_TRUE(bytes);
    const q7sdk::Message request = q7sdk::DecodeMessage(*bytes);
    EXPECT_EQ(request.Integer(q7sdk::kTagSenderId), 1234 + mode);
    EXPECT_EQ(request.Bytes(q7sdk::kTagBody), "body");

    // The result is not looked at; the answer that reaches the server under the request's serial
    // is the check.
    Send(*connection, AnswerFor(*bytes, "answer body"), mode);
    const auto answer = server.WaitAnswer(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->serial, serial);
    EXPECT_EQ(answer->client, "task-7");
    ASSERT_NE(answer->Body(), nullptr);
    EXPECT_EQ(*answer->Body(), "answer body");
  }
  connection->Disconnect();
  // Disconnect ends the use of the callback as well, so the object needs a new Initialize before
  // it can connect again with one.
  EXPECT_EQ(callback.refs.load(), 0u) << "Disconnect lets go of the callback";
  EXPECT_EQ(connection->StatusBits(), 0);
}

// Requests arriving in a stream while another thread sends the answers
// queued: the connection gathers reads and sends, and every answer still
// goes out once, in order, also when the server drops the connection in
// the middle; no place in the small send queue is lost on the way.
TEST(Q7Connection, QueuedAnswersToAStreamOfRequestsAllGoOutInOrder) {
  constexpr int kBatches = 30;
  constexpr int kPerBatch = 50;
  // 30 batches of 50 make 1500 requests.
  constexpr std::size_t kTotal = kBatches * kPerBatch;
  q7sdk::Server server;
  RecordingCallback callback;
  auto config = NewConfig();
  config->PutString("q7sdk", "servers", server.address().c_str());
  // With only four places for 1500 answers, each place has to be given back and used again many
  // times, so a lost one would soon show.
  config->PutString("q7sdk", "send_queue_size", "4");
  auto connection = NewConnection(config.get());
  connection->Initialize(&callback);
  ASSERT_EQ(connection->ConnectWait(5000), 0);

  // Answers message n with the number n as its body, which lets the order be checked at the end. A
  // message that does not come within ten seconds ends the thread, so the join below cannot wait
  // for ever.
  std::thread answering([&] {
    for (std::size_t n = 0; n < kTotal; ++n) {
      const auto bytes = callback.Message(n);
      if (!bytes) return;
      EXPECT_EQ(Send(*connection, AnswerFor(*bytes, std::to_string(n)), kQ7SendQueued), "0");
    }
  });
  std::vector<std::int32_t> serials;
  for (int b = 0; b < kBatches; ++b) {
    std::string error;
    // The requests of a batch are all alike; only the serials returned here tell them apart, and
    // they are kept in the order of sending.
    const std::vector<std::int32_t> sent = server.SendRequests(
        std::vector<q7sdk::Request>(kPerBatch, {701, 1, 2, std::string("body")}), error);
    ASSERT_EQ(error, "");
    serials.insert(serials.end(), sent.begin(), sent.end());
    std::this_thread::sleep_for(2ms);
  }
  std::vector<q7sdk::Answer> answers;
  // WaitAnswers may give several answers at once. An empty result means that none came within ten
  // seconds, and the count below then fails.
  while (answers.size() < kTotal) {
    const std::vector<q7sdk::Answer> more = server.WaitAnswers(10s);
    if (more.empty()) break;
    answers.insert(answers.end(), more.begin(), more.end());
  }
  // Joined before the fatal checks below: leaving the test while the thread is still joinable
  // would end the process.
  answering.join();
  ASSERT_EQ(answers.size(), kTotal);
  for (std::size_t n = 0; n < kTotal; ++n) {
    // Both the serial and the body have to match at each place, so an answer that was lost,
    // doubled or moved shows at the first place it affects.
    EXPECT_EQ(answers[n].serial, serials[n]) << n;
    ASSERT_NE(answers[n].Body(), nullptr);
    EXPECT_EQ(*answers[n].Body(), std::to_string(n));
  }

  // Answers sent while the server or the client ends the connection fail or
  // go out; the places of those that failed come back.
  const std::string some_answer = AnswerFor(*callback.Message(0), "late");
  // The same scene is played twice on one connection, ended first by the server and then by the
  // client.
  for (const bool server_drops : {true, false}) {
    std::atomic<bool> sending{true};
    std::thread late([&] {
      while (sending.load()) Send(*connection, some_answer, kQ7SendQueued);
    });
    // Requests keep coming in while the other thread sends, so the connection ends with traffic in
    // both directions.
    for (int b = 0; b < 5; ++b) {
      std::string error;
      server.SendRequests(std::vector<q7sdk::Request>(kPerBatch, {701, 1, 2, std::nullopt}), error);
      std::this_thread::sleep_for(1ms);
    }
    if (server_drops) {
      server.DisconnectClients();
    } else {
      connection->Disconnect();
    }
    // The other thread keeps sending until the connection is seen to be down, so some sends can
    // meet the end itself and others come after it.
    ASSERT_TRUE(Eventually([&] { return !Usable(*connection); }));
    sending.store(false);
    late.join();
    // Takes away late answers that have already arrived, waiting 100 ms at most; those that come
    // later are told apart by their body.
    server.WaitAnswers(100ms);
    // Needed after Disconnect, which lets go of the callback. A connection dropped by the server
    // keeps it, but a second Initialize does no harm there.
    connection->Initialize(&callback);
    ASSERT_EQ(connection->ConnectWait(5000), 0);
    // Told apart by their body: a late answer of the old connection may still
    // reach the server after this point.
    const std::string after_body = server_drops ? "after drop" : "after disconnect";
    const std::string after_answer = AnswerFor(*callback.Message(0), after_body);
    // Eight sends are twice the size of the queue, so places not given back by the failed sends
    // would be missed here.
    for (int n = 0; n < 8; ++n) {
      EXPECT_EQ(Send(*connection, after_answer, kQ7SendQueued), "0") << n;
    }
    std::size_t after = 0;
    while (after < 8) {
      const std::vector<q7sdk::Answer> more = server.WaitAnswers(10s);
      if (more.empty()) break;
      for (const q7sdk::Answer& answer : more) {
        // Only answers with this round's body count; a late one from the old connection is passed
        // over.
        if (answer.Body() != nullptr && *answer.Body() == after_body) ++after;
      }
    }
    EXPECT_EQ(after, 8u) << after_body;
  }
  connection->Disconnect();
}

TEST(Q7Connection, TriesTheServersInTheirOrder) {
  q7sdk::Server a;
  q7sdk::Server b;
  const test::RefusedPort refused;
  const std::string dead = DeadAddress(refused);
  struct Case {
    std::string servers;
    q7sdk::Server* expected;
  };
  // The cases show a dead server being skipped, the first of two live ones being taken, and spaces
  // and empty entries being ignored: " b ;;a" connects to b.
  for (const Case& c :
       {Case{dead + ";" + a.address(), &a}, Case{a.address() + ";" + b.address(), &a},
        Case{" " + b.address() + " ;;" + a.address(), &b}}) {
    auto connection = Connection(c.servers);
    connection->Initialize(nullptr);
    ASSERT_EQ(connection->ConnectWait(5000), 0) << c.servers;
    EXPECT_EQ(c.expected->Clients().size(), 1u) << c.servers;
    connection->Disconnect();
    // A server used in one case may be expected again in the next, where it has to have exactly
    // one client, so its list must be empty first.
    ASSERT_TRUE(Eventually([&] { return c.expected->Clients().empty(); }));
  }
}

TEST(Q7Connection, SaysWhyItCannotConnect) {
  const test::RefusedPort refused;
  const std::string dead = DeadAddress(refused);
  struct Case {
    std::string servers;
    std::int32_t code;
    std::string text_part;
  };
  // A list without any entry gives 1002, an entry that is not an address with a valid port gives
  // 1003 (70000 is above 65535), and a refusal gives 1004. When several servers fail, their
  // reasons are joined with "; " in the order tried.
  for (const Case& c :
       {Case{"", 1002, "no servers"}, Case{" ; ", 1002, "no servers"},
        Case{"localhost", 1003, "'localhost'"}, Case{"127.0.0.1:70000", 1003, "'127.0.0.1:70000'"},
        Case{dead, 1004, dead + ": Connection refused"},
        Case{dead + ";" + dead, 1004, dead + ": Connection refused; " + dead}}) {
    auto connection = Connection(c.servers);
    connection->Initialize(nullptr);
    EXPECT_EQ(connection->ConnectWait(5000), c.code) << c.servers;
    EXPECT_NE(std::string(connection->ErrorText(c.code)).find(c.text_part), std::string::npos)
        << connection->ErrorText(c.code);
    EXPECT_FALSE(Usable(*connection));
  }
  // The missing Initialize is found before any server is tried: this address would otherwise give
  // 1004.
  auto uninitialised = Connection(dead);
  EXPECT_EQ(uninitialised->ConnectWait(5000), 1001);
  EXPECT_STREQ(uninitialised->ErrorText(424242), "unknown error code 424242");
}

TEST(Q7Connection, GivesUpOnAServerThatNeverAnswersTheLogin) {
  asio::io_context io;
  // The system completes the TCP connection for a listening socket even when nobody accepts it, so
  // connecting succeeds and only the login goes unanswered. Port 0 lets the system choose a free
  // one.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});  // never accepts
  const std::string address = "127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  auto connection = Connection(address);
  connection->Initialize(nullptr);
  // The limit given to ConnectWait covers the wait for the login too, and the text names it in
  // milliseconds.
  EXPECT_EQ(connection->ConnectWait(300), 1005);
  EXPECT_NE(std::string(connection->ErrorText(1005)).find("within 300 ms"), std::string::npos)
      << connection->ErrorText(1005);
  EXPECT_FALSE(Usable(*connection));
}

TEST(Q7Connection, NoticesAServerThatGoesAwayAndConnectsAgain) {
  q7sdk::Server server;
  RecordingCallback callback;
  auto connection = Connection(server.address());
  connection->Initialize(&callback);
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  server.DisconnectClients();
  ASSERT_TRUE(Eventually([&] { return !Usable(*connection); }));
  // The callback hears of the loss once, possibly a little after the status has changed, hence the
  // second wait.
  EXPECT_TRUE(Eventually([&] { return callback.closed.load() == 1; }));
  EXPECT_NE(std::string(connection->ErrorText(1007)).find("was lost"), std::string::npos);
  q7sdk::Message answer;
  answer.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kAnswer));
  // The code 1007 keeps why the connection ended, while a send made after that gets 1008.
  EXPECT_THAT(Send(*connection, q7sdk::EncodeMessage(answer), kQ7SendQueued),
              StartsWith("1008 not connected"));

  // No new Initialize is needed after a loss; the callback is still held, as the request below
  // shows by reaching it.
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  server.SendRequest({702, 1, 2, std::nullopt});
  EXPECT_TRUE(callback.Message(0));
  connection->Disconnect();
}

TEST(Q7Connection, EndsTheConnectionOnBytesThatBreakTheProtocol) {
  q7sdk::Message valid;
  valid.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  valid.SetBytes(q7sdk::kTagBody, "body");
  const std::string message = q7sdk::EncodeMessage(valid);
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  // The first two cases break the frame's length itself. The others are frames with a correct
  // length around content that is wrong, so they get past the framing and fail when the message is
  // read. The zero bytes are built by count because a plain literal would end at the first one.
  const Case cases[] = {
      {"zero length", std::string(4, '\0'), "frame length 0"},
      {"huge length", "\xff\xff\xff\x7f", "exceeds the limit"},
      {"not a message", q7sdk::EncodeFrame("garbage"), "bad magic"},
      {"value past the end", q7sdk::EncodeFrame(message.substr(0, message.size() - 1)),
       "truncated"},
      {"bytes after the last tag", q7sdk::EncodeFrame(message + "x"), "after the last tag"},
  };
  q7sdk::Server server;
  for (const Case& c : cases) {
    RecordingCallback callback;
    // Each case ends its connection, so each gets a new one, while the server serves them all.
    auto connection = Connection(server.address());
    connection->Initialize(&callback);
    ASSERT_EQ(connection->ConnectWait(5000), 0);
    server.SendRawBytes(c.bytes);
    ASSERT_TRUE(Eventually([&] { return !Usable(*connection); })) << c.name;
    EXPECT_NE(std::string(connection->ErrorText(1007)).find(c.reason), std::string::npos)
        << c.name << ": " << connection->ErrorText(1007);
    // The bytes are checked before anything is delivered, so the receiver sees nothing of them.
    EXPECT_EQ(callback.Count(), 0u) << c.name;
    connection->Disconnect();
  }
}

// Moves the clock of the read time-out of this process's copy of the
// library; the clock is the steady clock again at the end.
class MovedLinkClock {
 public:
  // The offset is shared by the whole process, so without this later tests would run on a moved
  // clock.
  ~MovedLinkClock() { q7sdk::SetLinkClockOffsetForTesting(std::chrono::milliseconds(0)); }
  void Advance(std::chrono::milliseconds by) {
    // The offset is set as a total, not as a step, so the moves are added up here: 30 seconds and
    // then 10 minutes give 630 seconds.
    offset_ += by;
    q7sdk::SetLinkClockOffsetForTesting(offset_);
  }

 private:
  std::chrono::milliseconds offset_{0};
};

// The time-out runs on a clock the test moves, so the connection is this
// process's own copy of the library (the same code as the loaded one).
// Each frame begun comes behind a whole one in one write: the whole one's
// arrival shows the link has (most likely) read the beginning as well.
TEST(Q7Connection, AServerThatStopsInTheMiddleOfAFrameLosesTheConnection) {
  // One minute is far longer than the test takes, so the time-out can only run out when the clock
  // is moved. It is the 60000 ms in the text expected below.
  constexpr std::chrono::milliseconds kReadTimeout = 1min;
  q7sdk::Message request;
  request.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kRequest));
  request.SetInteger(q7sdk::kTagSerial, 1);
  request.SetInteger(q7sdk::kTagFunction, 702);
  request.SetInteger(q7sdk::kTagBranch, 8);
  request.SetInteger(q7sdk::kTagSenderId, 3);
  request.SetBytes(q7sdk::kTagBody, "body");
  const std::string frame = q7sdk::EncodeFrame(q7sdk::EncodeMessage(request));
  q7sdk::Server server;
  RecordingCallback callback;
  auto config = Q7Ptr<IConfigInterface>::Adopt(q7sdk::CreateConfig());
  config->PutString("q7sdk", "servers", server.address().c_str());
  config->PutInteger("q7sdk", "read_timeout_ms", static_cast<std::int32_t>(kReadTimeout.count()));
  auto connection = Q7Ptr<IConnectionInterface>::Adopt(q7sdk::CreateConnection(config.get()));
  ASSERT_TRUE(connection);
  connection->Initialize(&callback);
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  // Created after the login and destroyed before the connection, so the clock is back to normal
  // when the connection is closed.
  MovedLinkClock clock;

  // A frame whose second part comes half the time-out after the first is read whole.
  server.SendRawBytes(frame + frame.substr(0, 5));
  ASSERT_TRUE(callback.Message(0));
  // 30 of the 60 seconds allowed have passed, so the frame begun may still be completed.
  clock.Advance(kReadTimeout / 2);
  // The first five bytes are already there; the rest makes the frame whole, and it arrives as
  // message 1.
  server.SendRawBytes(frame.substr(5));
  ASSERT_TRUE(callback.Message(1));

  // Between whole frames no time runs out: a request and its answer go
  // through after the clock has moved far past the time-out.
  clock.Advance(10 * kReadTimeout);
  server.SendRequest({701, 8, 4, std::string("body")});
  const auto third = callback.Message(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(Send(*connection, AnswerFor(*third, "answer"), kQ7SendWait), "0");
  EXPECT_TRUE(server.WaitAnswer(10s));
  EXPECT_TRUE(Usable(*connection)) << "no time-out between whole frames";

  server.SendRawBytes(frame + frame.substr(0, 5));
  ASSERT_TRUE(callback.Message(3));
  // The link may read the five bytes only after a first move of the clock, and that move would
  // then not count for this frame. Moving on by a whole time-out at each poll makes a later one
  // take effect.
  ASSERT_TRUE(Eventually([&] {
    clock.Advance(kReadTimeout);
    return !Usable(*connection);
  }));
  EXPECT_TRUE(Eventually([&] { return callback.closed.load() == 1; }));
  // The text gives the configured time-out, not how far the clock was moved.
  EXPECT_NE(std::string(connection->ErrorText(1007))
                .find("stopped in the middle of a frame for 60000 ms"),
            std::string::npos)
      << connection->ErrorText(1007);
  ASSERT_EQ(connection->ConnectWait(5000), 0) << "connects again";
  connection->Disconnect();
}

TEST(Q7Connection, DropsAMessageThatIsNoRequestAndGoesOn) {
  q7sdk::Server server;
  RecordingCallback callback;
  auto connection = Connection(server.address());
  connection->Initialize(&callback);
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  q7sdk::Message answer;
  answer.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kAnswer));
  // This message is whole and well formed but of the wrong kind. It is dropped and the connection
  // stays, unlike bytes that break the protocol, which end it.
  server.SendRawBytes(q7sdk::EncodeFrame(q7sdk::EncodeMessage(answer)));
  server.SendRequest({703, 1, 77, std::nullopt});
  const auto first = callback.Message(0);
  ASSERT_TRUE(first);
  // The request was sent second but is the first to be delivered, so the answer before it never
  // reached the callback.
  EXPECT_EQ(q7sdk::DecodeMessage(*first).Integer(q7sdk::kTagSenderId), 77);
  EXPECT_TRUE(Usable(*connection));
  // The reason for the drop can be read under 1010, though no call of the test has failed.
  EXPECT_NE(std::string(connection->ErrorText(1010)).find("not a request"), std::string::npos);
  connection->Disconnect();
}

TEST(Q7Connection, SendRawRefusesWhatItCannotSend) {
  q7sdk::Server server;
  auto connection = Connection(server.address());
  connection->Initialize(nullptr);
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  q7sdk::Message answer;
  answer.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kAnswer));
  const std::string good = q7sdk::EncodeMessage(answer);
  // The bytes are checked before they are queued, so the sender learns at once that they are no
  // message. An unknown mode, a length of 0 and a null pointer get the same code.
  EXPECT_THAT(Send(*connection, "not a message", kQ7SendQueued), StartsWith("1010 SendRaw: "));
  EXPECT_EQ(Send(*connection, good, 5), "1010 SendRaw: unknown send mode 5");
  EXPECT_EQ(connection->SendRaw(good.data(), 0, kQ7SendQueued), 1010);
  EXPECT_EQ(connection->SendRaw(nullptr, 4, kQ7SendQueued), 1010);
  // A refused call costs only itself: the connection stays usable and the valid answer below still
  // goes out.
  EXPECT_TRUE(Usable(*connection));
  EXPECT_EQ(Send(*connection, good, kQ7SendWait), "0");
}

// The receiver may end the connection from inside a callback, down to the
// last reference; the connection's thread then cannot wait for itself.
// The threads of this process, 0 where the system does not say.
int ThreadCount() {
#if defined(__linux__)
  // The directory holds one entry for each thread of the process.
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
#else
  // With 0 before and after, the comparison at the end of the test holds without a count.
  return 0;
#endif
}

TEST(Q7Connection, ReceiverMayReleaseTheConnectionInsideACallback) {
  q7sdk::Server server;
  // Counted with the server already running and before the connection exists, so only threads that
  // the connection adds can raise the number.
  const int threads_before = ThreadCount();
  RecordingCallback callback;
  // Detach takes the reference away from the smart pointer, which makes the Release in the hook
  // the last one; a pointer that still owned it would release the connection a second time.
  IConnectionInterface* connection = Connection(server.address()).Detach();
  connection->Initialize(&callback);
  ASSERT_EQ(connection->ConnectWait(5000), 0);
  // Set before a request is sent, so no message can arrive without it. After its Release the
  // connection may be gone, so neither the hook nor the test may touch it again.
  callback.on_data = [](IConnectionInterface* c, const std::string&) {
    c->Disconnect();
    c->Release();
  };
  server.SendRequest({701, 1, 1, std::nullopt});
  ASSERT_TRUE(callback.Message(0));
  EXPECT_TRUE(Eventually([&] { return server.Clients().empty(); }));
  // The callback lives on this test's stack, so the connection has to let go of it before the test
  // returns.
  EXPECT_TRUE(Eventually([&] { return callback.refs == 0; }));
  // The connection goes on a thread of its own, which joins its io thread:
  // the process must not end while they still run.
  EXPECT_TRUE(Eventually([&] { return ThreadCount() <= threads_before; }));
}

}  // namespace
}  // namespace kestrel
