// The messaging library's connection calls that the task's connection makes
// (registering the receiver of its events, connecting, sending, closing, its
// state), behind a table that tests may change (a connect refused, a send
// refused, a connection lost in the middle of a send) and must restore with
// Q7ConnectionCallsOverride, as the platform layer's tables of system calls.
// The library's texts for a code (ErrorText) are always its own.
//
// Thread safety: the table is read by every connection call on any thread; a
// test changes it only while no other thread uses a connection.
#pragma once

#include <cstdint>

#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

struct Q7ConnectionCalls {
  // Initialize: the receiver of the connection's events (none for a
  // connection that only sends); 0 or the library's code.
  std::int32_t (*initialize)(IConnectionInterface& connection, IConnectionCallback* receiver);
  // ConnectWait: connects and logs in within `timeout_ms`; 0 or the code.
  std::int32_t (*connect_wait)(IConnectionInterface& connection, std::int32_t timeout_ms);
  // SendRaw: 0, or the code of a message the library did not take.
  std::int32_t (*send_raw)(IConnectionInterface& connection, const void* data, std::int32_t length,
                           std::int32_t mode);
  // Disconnect: closes; the library lets go of the receiver.
  void (*disconnect)(IConnectionInterface& connection);
  // StatusBits: kQ7StatusUsable while the connection can send.
  std::int32_t (*status_bits)(IConnectionInterface& connection);
};

Q7ConnectionCalls& ActiveQ7ConnectionCalls();
const Q7ConnectionCalls& DefaultQ7ConnectionCalls();

// Restores the table when it goes out of scope.
class Q7ConnectionCallsOverride {
 public:
  Q7ConnectionCallsOverride() : saved_(ActiveQ7ConnectionCalls()) {}
  ~Q7ConnectionCallsOverride() { ActiveQ7ConnectionCalls() = saved_; }
  Q7ConnectionCallsOverride(const Q7ConnectionCallsOverride&) = delete;
  Q7ConnectionCallsOverride& operator=(const Q7ConnectionCallsOverride&) = delete;

 private:
  Q7ConnectionCalls saved_;
};

}  // namespace kestrel
