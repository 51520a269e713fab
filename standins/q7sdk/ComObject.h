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
