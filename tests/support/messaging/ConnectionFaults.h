// Faults injected into the task's connection through the messaging library's
// table of connection calls: an initialisation refused, sends refused, a
// connection lost in the middle of the sends, connects refused, a step of
// the test's own just before a send. Every call without a fault set is the
// library's own, so the rest of the path runs against a real server.
//
// Thread safety: one at a time in a process; the faults may be set and the
// calls made from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "messaging/Q7ConnectionCalls.h"

namespace kestrel::test {

class ConnectionFaults {
 public:
  // Installs the faulty calls; the destructor restores the table.
  ConnectionFaults();
  ~ConnectionFaults();
  ConnectionFaults(const ConnectionFaults&) = delete;
  ConnectionFaults& operator=(const ConnectionFaults&) = delete;

  // Initialisations are refused with `code`; 0 lets them through again.
  void RefuseInitialize(std::int32_t code);
  // The next `count` sends are refused with `code`; the connection stays usable.
  void RefuseSends(std::int32_t code, int count);
  // The `nth` send from now (1: the next) finds the connection lost: it and
  // every later one is refused as the library refuses them (1007, then
  // 1008), and the connection is not usable until a connect succeeds.
  void LoseConnectionAtSend(int nth);
  // Connects are refused with `code`; 0 lets them through again.
  void RefuseConnects(std::int32_t code);
  // `hook` runs on the sending thread before each send (set it before the
  // sends begin).
  void BeforeEachSend(std::function<void()> hook) { before_send_ = std::move(hook); }

  int Sends() const { return sends_.load(); }
  int Connects() const { return connects_.load(); }

 private:
  static std::int32_t Initialize(IConnectionInterface& connection, IConnectionCallback* receiver);
  static std::int32_t SendRaw(IConnectionInterface& connection, const void* data,
                              std::int32_t length, std::int32_t mode);
  static std::int32_t ConnectWait(IConnectionInterface& connection, std::int32_t timeout_ms);
  static std::int32_t StatusBits(IConnectionInterface& connection);

  static ConnectionFaults* active_;
  Q7ConnectionCallsOverride restore_;
  std::atomic<int> sends_{0};
  std::atomic<int> connects_{0};
  std::atomic<std::int32_t> initialize_refusal_{0};
  std::atomic<int> refused_sends_left_{0};
  std::atomic<std::int32_t> send_refusal_{0};
  std::atomic<int> sends_before_loss_{0};  // 0: no loss to come
  std::atomic<bool> lost_{false};
  std::atomic<std::int32_t> connect_refusal_{0};
  std::function<void()> before_send_;
};

}  // namespace kestrel::test
