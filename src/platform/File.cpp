#include "platform/File.h"

namespace kestrel::platform {

FileCalls& ActiveFileCalls() {
  // A copy of the defaults made at the first use, so changing this table leaves DefaultFileCalls
  // as it was.
  static FileCalls calls = DefaultFileCalls();
  return calls;
}

// The source gives up the handle, so that two objects never close the same one.
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = kInvalidNativeFile; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle and then lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = kInvalidNativeFile;
  }
  return *this;
}

File::~File() { Close(); }

File File::Open(const std::string& path, FileMode mode, FileShare share, FileCreation creation) {
  std::optional<FileError> error;
  File file = TryOpen(path, mode, share, error, creation);
  if (error) throw *error;
  return file;
}

std::int64_t File::ReadAt(std::int64_t offset, void* buf, std::size_t n) {
  return ActiveFileCalls().read_at(fd_, offset, buf, n);
}

std::int64_t File::WriteAt(std::int64_t offset, const void* buf, std::size_t n) {
  return ActiveFileCalls().write_at(fd_, offset, buf, n);
}

std::int64_t File::Append(const void* buf, std::size_t n) {
  const std::int64_t size = Size();
  // A failed Size would otherwise reach WriteAt as offset -1.
  if (size < 0) return -1;
  return WriteAt(size, buf, n);
}

bool File::TryLock(std::uint64_t offset, std::uint64_t length) {
  return ActiveFileCalls().try_lock(fd_, offset, length);
}

bool File::Unlock(std::uint64_t offset, std::uint64_t length) {
  return ActiveFileCalls().unlock(fd_, offset, length);
}

bool PathNamesAnotherFile(const File& file, const std::string& path) {
  const FileIdentity held = IdentityOf(file);
  if (!held.known) return false;
  return DeletePending(file) || !(IdentityOfPath(path) == held);
}

}  // namespace kestrel::platform
