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
  // clang-format off
  Q7SDK_RESERVED_BODY(04)
  Q7SDK_RESERVED_BODY(05)
  Q7SDK_RESERVED_BODY(06)
  Q7SDK_RESERVED_BODY(07)
  Q7SDK_RESERVED_BODY(08)
  Q7SDK_RESERVED_BODY(09)
  Q7SDK_RESERVED_BODY(11)
  Q7SDK_RESERVED_BODY(13)
  Q7SDK_RESERVED_BODY(14)
  Q7SDK_RESERVED_BODY(15)
  Q7SDK_RESERVED_BODY(16)
  Q7SDK_RESERVED_BODY(17)
  Q7SDK_RESERVED_BODY(18)
  Q7SDK_RESERVED_BODY(19)
  Q7SDK_RESERVED_BODY(20)
  Q7SDK_RESERVED_BODY(21)
  Q7SDK_RESERVED_BODY(22)
  Q7SDK_RESERVED_BODY(23)
  Q7SDK_RESERVED_BODY(24)
  Q7SDK_RESERVED_BODY(25)
  Q7SDK_RESERVED_BODY(26)
  Q7SDK_RESERVED_BODY(27)
  Q7SDK_RESERVED_BODY(28)
  Q7SDK_RESERVED_BODY(29)
  Q7SDK_RESERVED_BODY(30)
  Q7SDK_RESERVED_BODY(31)
  Q7SDK_RESERVED_BODY(32)
  Q7SDK_RESERVED_BODY(33)
  Q7SDK_RESERVED_BODY(34)
  Q7SDK_RESERVED_BODY(35)
  Q7SDK_RESERVED_BODY(36)
  Q7SDK_RESERVED_BODY(37)
  Q7SDK_RESERVED_BODY(38)
  Q7SDK_RESERVED_BODY(39)
  Q7SDK_RESERVED_BODY(40)
  Q7SDK_RESERVED_BODY(41)
  Q7SDK_RESERVED_BODY(42)
  Q7SDK_RESERVED_BODY(43)
  Q7SDK_RESERVED_BODY(44)
  // clang-format on
 private:
  std::vector<std::int32_t> script_;
};

}  // namespace kestrel::test
