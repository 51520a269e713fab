// The stand-in's link gathers the sends of a batch into one write: they
// arrive in order and each is reported once, and a send that the full queue
// refuses in the middle of a batch leaves the others as they were.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "q7sdk/Frame.h"
#include "q7sdk/Link.h"
#include "q7sdk/Message.h"

namespace kestrel {
namespace {
using namespace std::chrono_literals;

TEST(Q7Link, ABatchGoesOutInOrderAndASendRefusedInItLeavesTheRest) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket peer(io);
  peer.connect(acceptor.local_endpoint());
  constexpr std::size_t kMaxQueued = 3;
  auto link = std::make_shared<q7sdk::Link>(acceptor.accept(), 2048, 2048, kMaxQueued);
  link->Start([](std::string) {}, [](const std::string&, bool) {});

  std::vector<std::string> reported;
  const auto send = [&](const std::string& payload) {
    return link->Send(payload, [&reported, payload](const std::string& error) {
      reported.push_back(payload + (error.empty() ? "" : ": " + error));
    });
  };
  link->BeginBatch();
  std::vector<bool> taken;
  for (const char* payload : {"a", "b", "c", "refused", "refused too"}) {
    taken.push_back(send(payload));
  }
  EXPECT_EQ(taken, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(link->queued(), kMaxQueued) << "a batch writes nothing before its end";
  link->EndBatch();
  EXPECT_TRUE(send("d"));
  while (reported.size() < 4 && io.run_one_for(10s) > 0) {
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"a", "b", "c", "d"}));

  q7sdk::FrameDecoder decoder(q7sdk::kMaxMessageSize);
  std::vector<std::string> arrived;
  char buffer[256];
  while (arrived.size() < 4) {
    std::error_code ec;
    const std::size_t n = peer.read_some(asio::buffer(buffer), ec);
    ASSERT_FALSE(ec) << ec.message();
    decoder.Feed(buffer, n);
    while (std::optional<std::string> payload = decoder.Next()) arrived.push_back(*payload);
  }
  EXPECT_EQ(arrived, (std::vector<std::string>{"a", "b", "c", "d"}));
  link->Close();
  io.run();
}

}  // namespace
}  // namespace kestrel
