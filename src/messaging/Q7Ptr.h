// A reference-counted holder of a messaging-library interface: it releases
// its reference when it goes out of scope or is overwritten, and a copy adds
// one.
//
// Thread safety: a holder is a value; two holders of one object may live on
// two threads (AddRef and Release are thread-safe in the library).
#pragma once

#include <utility>

namespace kestrel {

template <class T>
class Q7Ptr {
 public:
  Q7Ptr() = default;
  Q7Ptr(std::nullptr_t) {}  // NOLINT: none converts implicitly

  // Takes over the reference that the library handed out with `object`.
  static Q7Ptr Adopt(T* object) {
    Q7Ptr p;
    p.object_ = object;
    return p;
  }

  Q7Ptr(const Q7Ptr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Q7Ptr(Q7Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Q7Ptr& operator=(const Q7Ptr& other) {
    Q7Ptr(other).swap(*this);
    return *this;
  }
  Q7Ptr& operator=(Q7Ptr&& other) noexcept {
    Q7Ptr(std::move(other)).swap(*this);
    return *this;
  }
  ~Q7Ptr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  void swap(Q7Ptr& other) noexcept { std::swap(object_, other.object_); }
  // Hands the reference over to the caller, who releases it.
  T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace kestrel
