#include "platform/SharedMemory.h"

#include <cstring>
#include <stdexcept>

#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::intptr_t Win32OpenMapping(const char* name, int* error) {
  HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, WideFromGbk(name).c_str());
  if (h == nullptr) {
    *error = static_cast<int>(GetLastError());
    return kNoMapping;
  }
  return reinterpret_cast<std::intptr_t>(h);
}

void* Win32MapView(std::intptr_t mapping, std::size_t size, bool* copied, int* error) {
  // The whole block, whose size (in whole pages) tells whether `size` fits;
  // a smaller block is copied into a private view of the full size.
  void* whole = MapViewOfFile(H(mapping), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (whole == nullptr) {
    *error = static_cast<int>(GetLastError());
    return nullptr;
  }
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(whole, &info, sizeof(info));
  if (info.RegionSize >= size) return whole;
  void* copy = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const DWORD alloc_err = GetLastError();
  if (copy != nullptr) std::memcpy(copy, whole, info.RegionSize);
  UnmapViewOfFile(whole);
  if (copy == nullptr) {
    *error = static_cast<int>(alloc_err);
    return nullptr;
  }
  *copied = true;
  return copy;
}

constexpr SharedMemoryCalls kDefaultCalls{Win32OpenMapping, Win32MapView};
}  // namespace

const SharedMemoryCalls& DefaultSharedMemoryCalls() { return kDefaultCalls; }

SharedMemory SharedMemory::Create(const std::string& name, std::size_t size) {
  SharedMemory m;
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                static_cast<DWORD>(size), WideFromGbk(name).c_str());
  if (h == nullptr) {
    throw std::runtime_error("CreateFileMapping " + name + ": " + SystemErrorText(GetLastError()));
  }
  m.handle_ = reinterpret_cast<std::intptr_t>(h);
  m.owned_name_ = name;  // the name lives as long as the creator's handle
  m.view_ = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (m.view_ == nullptr) {
    throw std::runtime_error("MapViewOfFile " + name + ": " + SystemErrorText(GetLastError()));
  }
  m.view_size_ = size;
  return m;
}

bool SharedMemory::OpenMapping(const std::string& name, int* error) {
  Reset();
  int err = 0;
  handle_ = ActiveSharedMemoryCalls().open_mapping(name.c_str(), &err);
  if (handle_ == kNoMapping) {
    if (error) *error = err;
    return false;
  }
  return true;
}

void* SharedMemory::MapView(std::size_t size, int* error) {
  if (handle_ == kNoMapping) {
    if (error) *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  int err = 0;
  bool copied = false;
  void* view = ActiveSharedMemoryCalls().map_view(handle_, size, &copied, &err);
  CloseHandle(H(handle_));
  handle_ = kNoMapping;
  if (view == nullptr) {
    if (error) *error = err;
    return nullptr;
  }
  view_ = view;
  view_is_copy_ = copied;
  view_size_ = size;
  return view_;
}

void SharedMemory::Reset() {
  if (view_ != nullptr) {
    if (view_is_copy_) {
      VirtualFree(view_, 0, MEM_RELEASE);
    } else {
      UnmapViewOfFile(view_);
    }
  }
  if (handle_ != kNoMapping) CloseHandle(H(handle_));
  view_ = nullptr;
  view_is_copy_ = false;
  view_size_ = 0;
  handle_ = kNoMapping;
  owned_name_.clear();
}

}  // namespace kestrel::platform
