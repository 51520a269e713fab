#include "messaging/Q7ConnectionCalls.h"

namespace kestrel {
namespace {

std::int32_t Initialize(IConnectionInterface& connection, IConnectionCallback* receiver) {
  return connection.Initialize(receiver);
}

std::int32_t ConnectWait(IConnectionInterface& connection, std::int32_t timeout_ms) {
  return connection.ConnectWait(timeout_ms);
}

std::int32_t SendRaw(IConnectionInterface& connection, const void* data, std::int32_t length,
                     std::int32_t mode) {
  return connection.SendRaw(data, length, mode);
}

void Disconnect(IConnectionInterface& connection) { connection.Disconnect(); }

std::int32_t StatusBits(IConnectionInterface& connection) { return connection.StatusBits(); }

constexpr Q7ConnectionCalls kDefaultCalls{Initialize, ConnectWait, SendRaw, Disconnect, StatusBits};

}  // namespace

Q7ConnectionCalls& ActiveQ7ConnectionCalls() {
  static Q7ConnectionCalls calls = kDefaultCalls;
  return calls;
}

const Q7ConnectionCalls& DefaultQ7ConnectionCalls() { return kDefaultCalls; }

}  // namespace kestrel
