// A connection object of the messaging library's shape whose behaviour a
// test scripts, for the connection's and the task's failure paths.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "messaging/Q7SDKInterfaces.h"
#include "q7sdk/ComObject.h"

namespace kestrel::test {

// A connection whose ConnectWait follows a script: a code, or a raise (-1);
// its Disconnect raises when told to.
class ScriptedConnection final : public q7sdk::ComObject<IConnectionInterface> {
 public:
  explicit ScriptedConnection(std::vector<std::int32_t> script) : script_(std::move(script)) {}

  std::int32_t KESTREL_Q7_CALL Initialize(IConnectionCallback*) override { return 0; }
  std::int32_t KESTREL_Q7_CALL ConnectWait(std::int32_t) override {
    const std::int32_t next = script_.at(calls++);
    if (next == -1) throw std::runtime_error("boom");
    return next;
  }
  void KESTREL_Q7_CALL Disconnect() override {
    if (disconnect_raises) throw std::runtime_error("the link would not close");
  }
  std::int32_t KESTREL_Q7_CALL SendRaw(const void*, std::int32_t, std::int32_t) override {
    return 0;
  }
  std::int32_t KESTREL_Q7_CALL StatusBits() override { return status; }
  const char* KESTREL_Q7_CALL ErrorText(std::int32_t) override { return "refused"; }

  std::int32_t status = 0;
  std::size_t calls = 0;
  bool disconnect_raises = false;
  Q7SDK_CONNECTION_RESERVED_BODIES
 private:
  std::vector<std::int32_t> script_;
};

}  // namespace kestrel::test
