/*
 * Opens files and does positioned reads and writes, byte-range locks, renames and identity queries
 * through POSIX descriptors. DefaultFileCalls hands out a constant table of the read, write, lock
 * and rename functions, while opening, closing, sizing and truncating call the system directly.
 * Two kinds of lock work side by side: TryOpen takes a whole-file flock for the sharing mode, and
 * OFD locks cover byte ranges.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrel::platform {
namespace {

// Loops because pread may return fewer bytes than asked. A result below n means the end of the
// file or an error after some bytes; -1 means an error before any.
std::int64_t PosixReadAt(NativeFile f, std::int64_t offset, void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(static_cast<int>(f), static_cast<char*>(buf) + done, n - done,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t PosixWriteAt(NativeFile f, std::int64_t offset, const void* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(static_cast<int>(f), static_cast<const char*>(buf) + done, n - done,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      // With 8192 bytes asked and 4096 written before the error, this returns 4096, so a caller
      // must compare the result with n to notice a short write.
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    done += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

// Open-file-description locks: owned by the handle, not by the process.
bool OfdLock(NativeFile f, std::uint64_t offset, std::uint64_t length, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // A length of 0 would lock to the end of the file, however far it grows.
  fl.l_len = static_cast<off_t>(length);
  // The OFD commands require l_pid to be 0; otherwise fcntl fails with EINVAL.
  fl.l_pid = 0;
  return ::fcntl(static_cast<int>(f), F_OFD_SETLK, &fl) == 0;
}

bool PosixTryLock(NativeFile f, std::uint64_t offset, std::uint64_t length) {
  return OfdLock(f, offset, length, F_WRLCK);
}

bool PosixUnlock(NativeFile f, std::uint64_t offset, std::uint64_t length) {
  return OfdLock(f, offset, length, F_UNLCK);
}

bool PosixRename(const char* from, const char* to) { return ::rename(from, to) == 0; }

constexpr FileCalls kDefaultCalls{PosixReadAt, PosixWriteAt, PosixTryLock, PosixUnlock,
                                  PosixRename};

}  // namespace

const FileCalls& DefaultFileCalls() { return kDefaultCalls; }

File File::TryOpen(const std::string& path, FileMode mode, FileShare share,
                   std::optional<FileError>& error, FileCreation creation) {
  error.reset();
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::kOpenExisting:
      flags |= O_RDWR;
      break;
    case FileMode::kOpenOrCreate:
      flags |= O_RDWR | O_CREAT;
      break;
    case FileMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case FileMode::kReadOnly:
      flags |= O_RDONLY;
      break;
  }
  // Takes effect just when open creates the file, and the process umask can clear further bits.
  const mode_t permissions = creation == FileCreation::kOwnerAndGroup ? 0640 : 0666;
  const int fd = ::open(path.c_str(), flags, permissions);
  if (fd < 0) {
    // Kept at once, since building the message may overwrite errno.
    const int code = errno;
    error.emplace(path + ": " + std::strerror(code), code);
    return File();
  }
  // Windows sharing modes, emulated with flock (independent of the OFD byte
  // locks): every opener holds a shared lock, an exclusive opener the whole file.
  const int how = (share == FileShare::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, how) != 0) {
    // Saved before close, which may change errno.
    const int code = errno;
    ::close(fd);
    // A sharing conflict reads as EBUSY in the text, while the code stays EWOULDBLOCK.
    error.emplace(path + ": " + std::strerror(code == EWOULDBLOCK ? EBUSY : code), code);
    return File();
  }
  return File(fd);
}

void File::Close() {
  if (fd_ != kInvalidNativeFile) {
    ::close(static_cast<int>(fd_));
    // Makes a second Close do nothing; the system may already have given the old number to another
    // file.
    fd_ = kInvalidNativeFile;
  }
}

std::int64_t File::Size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(fd_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Truncate(std::int64_t size) {
  return ::ftruncate(static_cast<int>(fd_), static_cast<off_t>(size)) == 0;
}

namespace {

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.index = static_cast<std::uint64_t>(st.st_ino);
  id.known = true;
  return id;
}

}  // namespace

FileIdentity IdentityOf(const File& file) {
  struct stat st {};
  if (!file.is_open() || ::fstat(static_cast<int>(file.native()), &st) != 0) return {};
  return IdentityFromStat(st);
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityFromStat(st);
}

bool DeletePending(const File& file) {
  struct stat st {};
  // A link count of 0 means the last name is gone while the open descriptor still keeps the data.
  return file.is_open() && ::fstat(static_cast<int>(file.native()), &st) == 0 && st.st_nlink == 0;
}

// Ask right after the failure: a later call on the same thread may overwrite errno.
std::string LastSystemErrorText() { return std::strerror(errno); }
int LastSystemErrorCode() { return errno; }

}  // namespace kestrel::platform
