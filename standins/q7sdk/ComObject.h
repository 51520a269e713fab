// The reference counting and QueryInterface shared by every object the
// library hands out. The count starts at 1 (the creator's reference);
// Release destroys the object when it reaches 0.
//
// Thread safety: AddRef and Release may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "messaging/Q7SDKInterfaces.h"

namespace q7sdk {

template <class Interface>
class ComObject : public Interface {
 public:
  std::int32_t KESTREL_Q7_CALL QueryInterface(const kestrel::Q7InterfaceId& id,
                                              void** object) override {
    if (object == nullptr) return kestrel::kQ7NoInterface;
    if (id == kestrel::Q7InterfaceIdOf<Interface>::value ||
        id == kestrel::Q7InterfaceIdOf<kestrel::IQ7Unknown>::value) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return kestrel::kQ7Ok;
    }
    *object = nullptr;
    return kestrel::kQ7NoInterface;
  }
  std::uint32_t KESTREL_Q7_CALL AddRef() override {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint32_t KESTREL_Q7_CALL Release() override {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) Destroy();
    return left;
  }

 protected:
  ComObject() = default;
  // Virtual here, below the interface, so that no operation of the interface moves.
  virtual ~ComObject() = default;
  virtual void Destroy() { delete this; }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace q7sdk

// Bodies for the reserved operations of an interface.
#define Q7SDK_RESERVED_BODY(n) \
  std::int32_t KESTREL_Q7_CALL Reserved##n() override { return kestrel::kQ7NotSupported; }

// The reserved operations of the connection interface, for every object that
// implements it (the library's connection, the tests' scripted one).
// clang-format off
#define Q7SDK_CONNECTION_RESERVED_BODIES \
  Q7SDK_RESERVED_BODY(04) \
  Q7SDK_RESERVED_BODY(05) \
  Q7SDK_RESERVED_BODY(06) \
  Q7SDK_RESERVED_BODY(07) \
  Q7SDK_RESERVED_BODY(08) \
  Q7SDK_RESERVED_BODY(09) \
  Q7SDK_RESERVED_BODY(11) \
  Q7SDK_RESERVED_BODY(13) \
  Q7SDK_RESERVED_BODY(14) \
  Q7SDK_RESERVED_BODY(15) \
  Q7SDK_RESERVED_BODY(16) \
  Q7SDK_RESERVED_BODY(17) \
  Q7SDK_RESERVED_BODY(18) \
  Q7SDK_RESERVED_BODY(19) \
  Q7SDK_RESERVED_BODY(20) \
  Q7SDK_RESERVED_BODY(21) \
  Q7SDK_RESERVED_BODY(22) \
  Q7SDK_RESERVED_BODY(23) \
  Q7SDK_RESERVED_BODY(24) \
  Q7SDK_RESERVED_BODY(25) \
  Q7SDK_RESERVED_BODY(26) \
  Q7SDK_RESERVED_BODY(27) \
  Q7SDK_RESERVED_BODY(28) \
  Q7SDK_RESERVED_BODY(29) \
  Q7SDK_RESERVED_BODY(30) \
  Q7SDK_RESERVED_BODY(31) \
  Q7SDK_RESERVED_BODY(32) \
  Q7SDK_RESERVED_BODY(33) \
  Q7SDK_RESERVED_BODY(34) \
  Q7SDK_RESERVED_BODY(35) \
  Q7SDK_RESERVED_BODY(36) \
  Q7SDK_RESERVED_BODY(37) \
  Q7SDK_RESERVED_BODY(38) \
  Q7SDK_RESERVED_BODY(39) \
  Q7SDK_RESERVED_BODY(40) \
  Q7SDK_RESERVED_BODY(41) \
  Q7SDK_RESERVED_BODY(42) \
  Q7SDK_RESERVED_BODY(43) \
  Q7SDK_RESERVED_BODY(44)
// clang-format on
