/*
 * Implements the block on file mappings backed by the paging file. Create() keeps its mapping
 * handle open until Reset(), while MapView() uses up the handle from OpenMapping() whether it
 * succeeds or fails. A view comes either from MapViewOfFile or, for a block that is too small,
 * from VirtualAlloc; view_is_copy_ records which, because Reset() must release each with its own
 * call.
 */
#include "platform/SharedMemory.h"

#include <cstring>
#include <stdexcept>

#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {
HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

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
  HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, WideFromGbk(name).c_str());
  if (h == nullptr) {
    if (error) *error = static_cast<int>(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void* SharedMemory::MapView(std::size_t size, int* error) {
  if (handle_ == -1) {
    if (error) *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // The whole block, whose size (in whole pages) tells whether `size` fits;
  // a smaller block is copied into a private view of the full size.
  void* whole = MapViewOfFile(H(handle_), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  // Read before CloseHandle, which may change the last error; it only counts when `whole` is null.
  const DWORD err = GetLastError();
  CloseHandle(H(handle_));
  handle_ = -1;
  if (whole == nullptr) {
    if (error) *error = static_cast<int>(err);
    return nullptr;
  }
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(whole, &info, sizeof(info));
  // RegionSize is rounded up to pages: with 4096-byte pages a 100-byte block reports 4096, so a
  // `size` of 4096 keeps the shared view, while 5000 gets a copy of 4096 bytes followed by zeros.
  if (info.RegionSize >= size) {
    view_ = whole;
  } else {
    view_ = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (view_ != nullptr) std::memcpy(view_, whole, info.RegionSize);
    view_is_copy_ = view_ != nullptr;
    // Taken before UnmapViewOfFile for the same reason. The shared view goes in either case, since
    // the copy replaces it.
    const DWORD alloc_err = GetLastError();
    UnmapViewOfFile(whole);
    if (view_ == nullptr) {
      if (error) *error = static_cast<int>(alloc_err);
      return nullptr;
    }
  }
  view_size_ = size;
  return view_;
}

void SharedMemory::Reset() {
  if (view_ != nullptr) {
    if (view_is_copy_) {
      // MEM_RELEASE requires a size of 0 and frees the whole reservation.
      VirtualFree(view_, 0, MEM_RELEASE);
    } else {
      UnmapViewOfFile(view_);
    }
  }
  if (handle_ != -1) CloseHandle(H(handle_));
  view_ = nullptr;
  view_is_copy_ = false;
  view_size_ = 0;
  handle_ = -1;
  owned_name_.clear();
}

}  // namespace kestrel::platform
