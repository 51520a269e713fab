// The server side of the protocol, for the AR server simulator and tests: it
// listens on a TCP port, accepts clients that log in, sends them requests and
// collects their answers.
//
// Thread safety: every member may be called from any thread. The sockets
// live on the server's own io thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Message.h"

namespace q7sdk {

struct Request {
  std::int32_t function = 0;
  std::int32_t branch = 0;
  std::int32_t sender_id = 0;
  std::optional<std::string> body;  // the packet for tag 8; none sends no tag 8
};

struct Answer {
  std::int32_t serial = 0;  // the serial of the request it answers
  std::string client;       // the login name of the client that sent it
  Message message;
  std::chrono::steady_clock::time_point received_at;

  std::optional<std::int32_t> ReturnCode() const { return message.FindInteger(kTagReturnCode); }
  // Tag 8, or nullptr when the answer has no body.
  const std::string* Body() const;
};

class Server {
 public:
  // Listens at once; port 0 takes a free port. Raises std::runtime_error
  // when the address cannot be bound.
  explicit Server(std::uint16_t port = 0, const std::string& host = "127.0.0.1");
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "host:port", as the servers setting takes it

  // True once `count` clients are logged in at the same time.
  bool WaitForClients(std::size_t count, std::chrono::milliseconds timeout);
  // True once `total` logins have been taken since the start, counting those
  // of clients that have left since.
  bool WaitForLogins(std::size_t total, std::chrono::milliseconds timeout);
  std::vector<std::string> Clients() const;  // login names, oldest first

  // Sends to the client that logged in last and returns the request's serial.
  // Raises std::runtime_error when no client is logged in or its queue is full.
  std::int32_t SendRequest(const Request& request);
  // Sends `requests` in order with one hand-over to the io thread (a load
  // generator's batch); returns the serials of those queued. It stops at the
  // first that cannot be queued (no client, queue full): fewer serials come
  // back and `error` says why; otherwise `error` is left empty.
  std::vector<std::int32_t> SendRequests(const std::vector<Request>& requests, std::string& error);
  // Requests queued to the client that logged in last and not yet being
  // written; 0 without a client. A load generator keeps below the queue's
  // limit with it.
  std::size_t QueuedToLatestClient() const;
  // Any message: its kind is set to request and its serial assigned.
  std::int32_t SendMessage(Message message);
  // Bytes exactly as given, without a frame (for tests of malformed input).
  void SendRawBytes(std::string bytes);

  // The next answer in the order of arrival, or nullopt after `timeout`.
  std::optional<Answer> WaitAnswer(std::chrono::milliseconds timeout);
  // Every answer that has arrived, oldest first, waiting up to `timeout` for
  // the first; empty after the time-out.
  std::vector<Answer> WaitAnswers(std::chrono::milliseconds timeout);
  // Reads nothing from the clients logged in for `duration` (the reads under
  // way still deliver): a server that stops reading, whose clients' sends
  // back up.
  void StallReading(std::chrono::milliseconds duration);
  // Closes every client connection; the server goes on listening.
  void DisconnectClients();

  // What clients did wrong (bad frames, unexpected messages), oldest first.
  std::vector<std::string> Errors() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace q7sdk
