#include "platform/SharedMemory.h"

#include <utility>

namespace kestrel::platform {

SharedMemoryCalls& ActiveSharedMemoryCalls() {
  static SharedMemoryCalls calls = DefaultSharedMemoryCalls();
  return calls;
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoMapping)),
      view_(std::exchange(other.view_, nullptr)),
      view_is_copy_(std::exchange(other.view_is_copy_, false)),
      view_size_(std::exchange(other.view_size_, 0)),
      owned_name_(std::exchange(other.owned_name_, {})) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, kNoMapping);
    view_ = std::exchange(other.view_, nullptr);
    view_is_copy_ = std::exchange(other.view_is_copy_, false);
    view_size_ = std::exchange(other.view_size_, 0);
    owned_name_ = std::exchange(other.owned_name_, {});
  }
  return *this;
}

SharedMemory::~SharedMemory() { Reset(); }

}  // namespace kestrel::platform
