/*
 * Puts four functions in the library's call table that return a set fault or pass the call on.
 * They are static and reach the one live instance through active_. A lost connection is a flag
 * they share: a send sets it, the status call hides the usable bit while it is set, and a
 * successful connect clears it.
 */
#include "support/messaging/ConnectionFaults.h"

#include <stdexcept>

namespace kestrel::test {
namespace {
// The library's codes for a send on a connection that went away.
constexpr std::int32_t kConnectionLost = 1007;
constexpr std::int32_t kNotConnected = 1008;
}  // namespace

ConnectionFaults* ConnectionFaults::active_ = nullptr;

ConnectionFaults::ConnectionFaults() {
  if (active_ != nullptr) throw std::logic_error("one ConnectionFaults at a time");
  // Set before the table is changed, since the installed functions use it without a null check.
  active_ = this;
  Q7ConnectionCalls& calls = ActiveQ7ConnectionCalls();
  calls.initialize = &Initialize;
  calls.send_raw = &SendRaw;
  calls.connect_wait = &ConnectWait;
  calls.status_bits = &StatusBits;
}

ConnectionFaults::~ConnectionFaults() { active_ = nullptr; }

void ConnectionFaults::RefuseInitialize(std::int32_t code) { initialize_refusal_ = code; }

void ConnectionFaults::RefuseSends(std::int32_t code, int count) {
  // The code is stored before the count, so a send that sees the new count also finds its code.
  send_refusal_ = code;
  refused_sends_left_ = count;
}

void ConnectionFaults::LoseConnectionAtSend(int nth) { sends_before_loss_ = nth; }

void ConnectionFaults::RefuseConnects(std::int32_t code) { connect_refusal_ = code; }

std::int32_t ConnectionFaults::Initialize(IConnectionInterface& connection,
                                          IConnectionCallback* receiver) {
  // Read once, so that a change from another thread cannot come between the test and the return.
  const std::int32_t refusal = active_->initialize_refusal_;
  return refusal != 0 ? refusal : DefaultQ7ConnectionCalls().initialize(connection, receiver);
}

std::int32_t ConnectionFaults::SendRaw(IConnectionInterface& connection, const void* data,
                                       std::int32_t length, std::int32_t mode) {
  ConnectionFaults& f = *active_;
  ++f.sends_;
  if (f.before_send_) f.before_send_();
  // With 2 set, the first send passes, the second returns 1007, and later ones get 1008 from the
  // flag.
  if (f.sends_before_loss_ > 0 && --f.sends_before_loss_ == 0) {
    f.lost_ = true;
    return kConnectionLost;
  }
  if (f.lost_) return kNotConnected;
  // Checked after the loss, so sends on a lost connection use up no refusals.
  if (f.refused_sends_left_ > 0) {
    --f.refused_sends_left_;
    return f.send_refusal_;
  }
  return DefaultQ7ConnectionCalls().send_raw(connection, data, length, mode);
}

std::int32_t ConnectionFaults::ConnectWait(IConnectionInterface& connection,
                                           std::int32_t timeout_ms) {
  ConnectionFaults& f = *active_;
  ++f.connects_;
  if (f.connect_refusal_ != 0) return f.connect_refusal_;
  const std::int32_t result = DefaultQ7ConnectionCalls().connect_wait(connection, timeout_ms);
  if (result == 0) f.lost_ = false;
  return result;
}

std::int32_t ConnectionFaults::StatusBits(IConnectionInterface& connection) {
  const std::int32_t bits = DefaultQ7ConnectionCalls().status_bits(connection);
  return active_->lost_ ? bits & ~kQ7StatusUsable : bits;
}

}  // namespace kestrel::test
