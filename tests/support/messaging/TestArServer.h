// An AR server for tests: the messaging stand-in's server side on a free
// loopback port, with helpers to send requests with a packed body and to
// wait for the answer to a particular request.
//
// Thread safety: one test thread uses it; answers arrive on the server's own
// thread and are buffered.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "q7sdk/Packet.h"
#include "q7sdk/Server.h"

namespace kestrel::test {

class TestArServer {
 public:
  // Port 0 takes a free port; another port re-opens a server that went away.
  explicit TestArServer(std::uint16_t port = 0) : server_(port) {}

  q7sdk::Server& server() { return server_; }
  std::uint16_t port() const { return server_.port(); }
  std::string Address() const { return server_.address(); }

  bool WaitForClient(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return server_.WaitForClients(1, timeout);
  }

  // Sends a request whose body packs `columns` and `rows` (GBK text as given).
  std::int32_t SendRequest(std::int32_t function, std::int32_t branch, std::int32_t sender_id,
                           const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows);

  // The answer to the request with that serial; answers to other requests
  // that arrive meanwhile are kept for later calls.
  std::optional<q7sdk::Answer> AnswerTo(
      std::int32_t serial, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // A packet of these columns and rows.
  static q7sdk::Packet Table(const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows);

 private:
  q7sdk::Server server_;
  std::map<std::int32_t, q7sdk::Answer> early_;
};

}  // namespace kestrel::test
