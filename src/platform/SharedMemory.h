// Named shared memory, shaped like CreateFileMapping / OpenFileMapping /
// MapViewOfFile: one process creates a named block, another opens it by name
// and maps a view of its first bytes.
//
// Thread safety: a SharedMemory object belongs to one thread at a time.
// OpenMapping and MapView reach the system through ActiveSharedMemoryCalls(),
// a table that tests may change (a block that cannot be opened or mapped)
// while no other thread maps, and must restore with SharedMemoryCallsOverride.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::platform {

constexpr std::intptr_t kNoMapping = -1;

struct SharedMemoryCalls {
  // OpenFileMapping of a block by its name: the mapping's handle, or
  // kNoMapping with the system's error code in `*error`.
  std::intptr_t (*open_mapping)(const char* name, int* error);
  // MapViewOfFile of the first `size` bytes of an open mapping (a smaller
  // block is copied into a private view of `size` bytes, and `*copied` is
  // set): nullptr with the system's error code in `*error`. Either way the
  // mapping's handle stays open.
  void* (*map_view)(std::intptr_t mapping, std::size_t size, bool* copied, int* error);
};

SharedMemoryCalls& ActiveSharedMemoryCalls();
const SharedMemoryCalls& DefaultSharedMemoryCalls();

// Restores the table when it goes out of scope.
class SharedMemoryCallsOverride {
 public:
  SharedMemoryCallsOverride() : saved_(ActiveSharedMemoryCalls()) {}
  ~SharedMemoryCallsOverride() { ActiveSharedMemoryCalls() = saved_; }
  SharedMemoryCallsOverride(const SharedMemoryCallsOverride&) = delete;
  SharedMemoryCallsOverride& operator=(const SharedMemoryCallsOverride&) = delete;

 private:
  SharedMemoryCalls saved_;
};

class SharedMemory {
 public:
  SharedMemory() = default;
  // Creates (or opens and resizes) the block and maps it; throws std::runtime_error.
  // The creator removes the name again when the object is destroyed.
  static SharedMemory Create(const std::string& name, std::size_t size);

  // OpenFileMapping: false when no block of that name exists (the error code
  // in `error`). The handle is held until MapView or destruction.
  bool OpenMapping(const std::string& name, int* error = nullptr);
  // MapViewOfFile of the first `size` bytes, then closes the mapping handle;
  // nullptr when it fails. A block smaller than `size` is mapped up to its size
  // and the rest of the view reads as zeros.
  void* MapView(std::size_t size, int* error = nullptr);

  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  void* data() const { return view_; }
  std::size_t size() const { return view_size_; }

 private:
  void Reset();
  std::intptr_t handle_ = kNoMapping;  // a descriptor, or the mapping's HANDLE on Windows
  void* view_ = nullptr;
  bool view_is_copy_ = false;  // a private copy of a block smaller than the view
  std::size_t view_size_ = 0;
  std::string owned_name_;  // set for the creator only
};

}  // namespace kestrel::platform
