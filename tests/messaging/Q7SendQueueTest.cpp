// The stand-in library's send queue under a server that stops reading: a
// send into the full queue waits for room instead of losing the message,
// gives up when its wait runs out, and fails as soon as the connection goes.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "messaging/Q7SDK.h"
#include "q7sdk/Frame.h"
#include "q7sdk/Message.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far more than the kernel's socket buffers of one loopback connection
// hold, so that a message of this size cannot leave the send queue while
// the server does not read.
constexpr std::size_t kBodyBytes = 6u << 20;

// A server for one client on its own thread: accepts the login, then reads
// nothing until StartReading (with a small receive buffer), or closes the
// connection on Close.
class StalledServer {
 public:
  StalledServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    acceptor_.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    thread_ = std::thread([this] { Serve(); });
  }
  ~StalledServer() {
    Close();
    thread_.join();
  }

  std::string Address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  void StartReading() { Tell(reading_); }
  void Close() { Tell(closing_); }

  // True once `count` messages have arrived after StartReading.
  bool WaitForMessages(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return received_ >= count; });
  }

 private:
  void Tell(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  // The next frame's payload, or none at the end of the stream.
  std::optional<std::string> ReadFrame(asio::ip::tcp::socket& socket) {
    char buffer[64 * 1024];
    for (;;) {
      if (std::optional<std::string> payload = decoder_.Next()) return payload;
      std::error_code ec;
      const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
      if (ec) return std::nullopt;
      decoder_.Feed(buffer, n);
    }
  }

  void Serve() {
    asio::ip::tcp::socket socket = acceptor_.accept();
    if (!ReadFrame(socket)) return;  // the login
    q7sdk::Message accepted;
    accepted.SetInteger(q7sdk::kTagKind,
                        static_cast<std::int32_t>(q7sdk::MessageKind::kLoginAccepted));
    asio::write(socket, asio::buffer(q7sdk::EncodeFrame(q7sdk::EncodeMessage(accepted))));
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return reading_ || closing_; });
      if (closing_) return;  // the socket closes with unread bytes
    }
    while (ReadFrame(socket)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++received_;
      changed_.notify_all();
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  q7sdk::FrameDecoder decoder_{q7sdk::kMaxMessageSize};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reading_ = false;
  bool closing_ = false;
  std::size_t received_ = 0;
  std::thread thread_;
};

// An answer with a body too big to leave the queue while nobody reads.
std::string BigAnswer() {
  q7sdk::Message answer;
  answer.SetInteger(q7sdk::kTagKind, static_cast<std::int32_t>(q7sdk::MessageKind::kAnswer));
  answer.SetBytes(q7sdk::kTagBody, std::string(kBodyBytes, 'x'));
  return q7sdk::EncodeMessage(answer);
}

// A connection to `server` whose queue holds two messages, both sent.
Q7Ptr<IConnectionInterface> FullQueue(const StalledServer& server, std::int32_t wait_ms,
                                      const std::string& message) {
  auto config = NewConfig();
  config->PutString("q7sdk", "servers", server.Address().c_str());
  config->PutString("q7sdk", "send_queue_size", "2");
  config->PutString("q7sdk", "send_wait_ms", std::to_string(wait_ms).c_str());
  auto connection = NewConnection(config.get());
  connection->Initialize(nullptr);
  const std::int32_t result = connection->ConnectWait(5000);
  EXPECT_EQ(result, 0) << connection->ErrorText(result);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(connection->SendRaw(message.data(), static_cast<std::int32_t>(message.size()),
                                  kQ7SendQueued),
              0);
  }
  return connection;
}

// What a send on another thread came to: empty when it was queued.
struct SendOutcome {
  std::string error;
  Clock::duration took{};
};

std::thread SendOnAThread(IConnectionInterface& connection, const std::string& message,
                          SendOutcome& outcome) {
  return std::thread([&connection, &message, &outcome] {
    const Clock::time_point start = Clock::now();
    const std::int32_t code = connection.SendRaw(
        message.data(), static_cast<std::int32_t>(message.size()), kQ7SendQueued);
    if (code != 0) outcome.error = connection.ErrorText(code);
    outcome.took = Clock::now() - start;
  });
}

TEST(Q7SendQueue, SendIntoAFullQueueWaitsForRoomAndGoesOut) {
  const std::string message = BigAnswer();
  StalledServer server;
  auto connection = FullQueue(server, 600000, message);
  SendOutcome third;
  std::thread sender = SendOnAThread(*connection, message, third);
  server.StartReading();
  sender.join();
  EXPECT_EQ(third.error, "");
  EXPECT_LT(third.took, 300s) << "the send was not woken when room appeared";
  EXPECT_TRUE(server.WaitForMessages(3));
  connection->Disconnect();
}

// After a wait that ran out, sends into the still full queue fail without
// waiting, until messages go out again.
TEST(Q7SendQueue, SendGivesUpWhenTheQueueStaysFull) {
  const std::string message = BigAnswer();
  // 0, or the code and its text.
  auto send = [&](IConnectionInterface& connection) {
    const std::int32_t code = connection.SendRaw(
        message.data(), static_cast<std::int32_t>(message.size()), kQ7SendQueued);
    return code == 0 ? std::string("0") : std::to_string(code) + " " + connection.ErrorText(code);
  };
  for (const std::int32_t wait_ms : {0, 1000}) {
    StalledServer server;
    auto connection = FullQueue(server, wait_ms, message);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(send(*connection), "1009 the send queue is full (2 messages, waited " +
                                       std::to_string(wait_ms) + " ms for room)");
      const Clock::duration took = Clock::now() - start;
      if (attempt == 0) {
        EXPECT_GE(took, std::chrono::milliseconds(wait_ms));
      } else if (wait_ms > 0) {
        EXPECT_LT(took, std::chrono::milliseconds(wait_ms)) << "the second send waited again";
      }
    }
    server.StartReading();
    EXPECT_TRUE(server.WaitForMessages(2));
    // Until the written messages have left the queue, sends still fail.
    EXPECT_TRUE(test::Eventually([&] { return send(*connection) == "0"; })) << "wait " << wait_ms;
    EXPECT_TRUE(server.WaitForMessages(3));
    connection->Disconnect();
  }
}

TEST(Q7SendQueue, WaitingSendFailsAtOnceWhenTheConnectionGoes) {
  const std::string message = BigAnswer();
  for (const bool server_closes : {true, false}) {
    StalledServer server;
    auto connection = FullQueue(server, 600000, message);
    SendOutcome third;
    std::thread sender = SendOnAThread(*connection, message, third);
    if (server_closes) {
      server.Close();
    } else {
      connection->Disconnect();
    }
    sender.join();
    EXPECT_NE(third.error.find("not connected"), std::string::npos)
        << (server_closes ? "server closed: " : "disconnected: ") << third.error;
    EXPECT_LT(third.took, 300s) << "the send was not woken when the connection went";
    EXPECT_EQ(connection->SendRaw(message.data(), static_cast<std::int32_t>(message.size()),
                                  kQ7SendQueued),
              1008);
    connection->Disconnect();
  }
}

}  // namespace
}  // namespace kestrel
