#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrel::platform {
namespace {
// POSIX names are one path component with a leading slash.
std::string PosixName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out.push_back(c == '/' ? '_' : c);
  return out;
}

std::intptr_t PosixOpenMapping(const char* name, int* error) {
  const int fd = ::shm_open(PosixName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return kNoMapping;
  }
  return fd;
}

void* PosixMapView(std::intptr_t mapping, std::size_t size, bool* copied, int* error) {
  const int fd = static_cast<int>(mapping);
  struct stat st {};
  void* view = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // Map the requested size; pages past the block's end would fault, so a
    // smaller block is copied into an anonymous view of the full size.
    const std::size_t block = static_cast<std::size_t>(st.st_size);
    if (block >= size) {
      view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    } else {
      void* src = ::mmap(nullptr, block, PROT_READ, MAP_SHARED, fd, 0);
      if (src != MAP_FAILED) {
        view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (view != MAP_FAILED) std::memcpy(view, src, block);
        ::munmap(src, block);
        *copied = view != MAP_FAILED;
      }
    }
  } else {
    errno = EINVAL;
  }
  if (view == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return view;
}

constexpr SharedMemoryCalls kDefaultCalls{PosixOpenMapping, PosixMapView};
}  // namespace

const SharedMemoryCalls& DefaultSharedMemoryCalls() { return kDefaultCalls; }

SharedMemory SharedMemory::Create(const std::string& name, std::size_t size) {
  SharedMemory m;
  const std::string posix = PosixName(name);
  m.handle_ = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m.handle_ < 0) throw std::runtime_error("shm_open " + name + ": " + std::strerror(errno));
  // Set before the steps that can throw: the destructor of `m` then closes the descriptor and
  // unlinks the name on failure.
  m.owned_name_ = posix;
  if (::ftruncate(static_cast<int>(m.handle_), static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("ftruncate " + name + ": " + std::strerror(errno));
  }
  void* view =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(m.handle_), 0);
  if (view == MAP_FAILED) throw std::runtime_error("mmap " + name + ": " + std::strerror(errno));
  m.view_ = view;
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
    if (error) *error = EBADF;
    return nullptr;
  }
  int err = 0;
  bool copied = false;
  void* view = ActiveSharedMemoryCalls().map_view(handle_, size, &copied, &err);
  ::close(static_cast<int>(handle_));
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
  if (view_ != nullptr) ::munmap(view_, view_size_);
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!owned_name_.empty()) ::shm_unlink(owned_name_.c_str());
  view_ = nullptr;
  view_size_ = 0;
  handle_ = kNoMapping;
  view_is_copy_ = false;
  owned_name_.clear();
}

}  // namespace kestrel::platform
