// An open file: positioned reads and writes and byte-range locks that belong
// to the handle (two File objects on one file exclude each other exactly as
// two processes do, like LockFile on Windows).
//
// Thread safety: one File belongs to one thread at a time.
// Every system call goes through ActiveFileCalls(), a table that tests may
// change (a short write, a lock that never comes free, a failing rename) and
// must restore with FileCallsOverride.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrel::platform {

using NativeFile = std::intptr_t;
constexpr NativeFile kInvalidNativeFile = -1;

// An open or create failure; the message is the operating system's text.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct FileCalls {
  // Return the count transferred, or -1 with the error in errno-style code.
  std::int64_t (*read_at)(NativeFile f, std::int64_t offset, void* buf, std::size_t n);
  std::int64_t (*write_at)(NativeFile f, std::int64_t offset, const void* buf, std::size_t n);
  // Non-blocking: true when the whole range was locked.
  bool (*try_lock)(NativeFile f, std::uint64_t offset, std::uint64_t length);
  bool (*unlock)(NativeFile f, std::uint64_t offset, std::uint64_t length);
  bool (*rename)(const char* from, const char* to);
};

FileCalls& ActiveFileCalls();
const FileCalls& DefaultFileCalls();

// Restores the table when it goes out of scope.
class FileCallsOverride {
 public:
  FileCallsOverride() : saved_(ActiveFileCalls()) {}
  ~FileCallsOverride() { ActiveFileCalls() = saved_; }
  FileCallsOverride(const FileCallsOverride&) = delete;
  FileCallsOverride& operator=(const FileCallsOverride&) = delete;

 private:
  FileCalls saved_;
};

enum class FileShare { kDenyNone, kExclusive };

// Who may open a file that Open creates. kOwnerAndGroup (mode 0640 on POSIX)
// is for files that tell other users of the machine what the task does; on
// Windows the folder's access rights apply to both.
enum class FileCreation { kEveryone, kOwnerAndGroup };

enum class FileMode {
  kOpenExisting,  // read-write, the file must exist
  kOpenOrCreate,  // read-write, created empty when missing
  kCreateNew,     // read-write, fails when the file exists
  kReadOnly,      // read only, the file must exist
};

class File {
 public:
  File() = default;
  // Throws FileError. kExclusive fails while another handle has the file open,
  // and keeps every other opener out while it is open.
  static File Open(const std::string& path, FileMode mode, FileShare share = FileShare::kDenyNone,
                   FileCreation creation = FileCreation::kEveryone);
  // As Open, but a failure comes back in `error`, with the file closed: for
  // callers that retry a file that is often not there yet, where throwing on
  // every pass would cost more than the open.
  static File TryOpen(const std::string& path, FileMode mode, FileShare share,
                      std::optional<FileError>& error,
                      FileCreation creation = FileCreation::kEveryone);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ != kInvalidNativeFile; }
  void Close();

  // Counts transferred (short at the end of the file), -1 on an error.
  std::int64_t ReadAt(std::int64_t offset, void* buf, std::size_t n);
  std::int64_t WriteAt(std::int64_t offset, const void* buf, std::size_t n);
  // Appends at the current end of the file.
  std::int64_t Append(const void* buf, std::size_t n);
  std::int64_t Size() const;  // -1 on an error
  bool Truncate(std::int64_t size);

  bool TryLock(std::uint64_t offset, std::uint64_t length);
  bool Unlock(std::uint64_t offset, std::uint64_t length);

  NativeFile native() const { return fd_; }

 private:
  explicit File(NativeFile fd) : fd_(fd) {}
  NativeFile fd_ = kInvalidNativeFile;
};

// What tells files apart on one machine: the volume and the file's number on
// it. Two identities that are both known and equal are one file; a path whose
// identity differs from an open handle's names another file now (the one the
// handle holds was removed, renamed or replaced).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;  // of a file system with 128-bit ids (ReFS)
  bool known = false;
  bool operator==(const FileIdentity& o) const {
    return known && o.known && volume == o.volume && index == o.index && index_high == o.index_high;
  }
};

FileIdentity IdentityOf(const File& file);
// Not known when nothing can be found at the path.
FileIdentity IdentityOfPath(const std::string& path);

// Whether the file this handle holds was removed while open, so that its
// content goes when the last handle closes: on POSIX it has no name left; on
// Windows a delete is pending on it (opened with delete sharing, its name
// stays visible until then). Wine never reports a pending delete: there a
// removed file looks untouched until its last handle closes, so a holder that
// must notice a removal closes and opens its file again now and then.
bool DeletePending(const File& file);

// Whether `path` no longer names the file `file` holds: nothing is there,
// another file is, or the held file is being deleted. False when the held
// file's own identity cannot be learnt (nothing to compare).
bool PathNamesAnotherFile(const File& file, const std::string& path);

// Whether another program can remove a file this process holds open and make
// it again under its name. On Windows the name of a removed file stays taken
// until its last handle closes, so a handle kept open would stop the other
// program from starting the file afresh.
#ifdef _WIN32
inline constexpr bool kOpenFilesCanBeReplaced = false;
#else
inline constexpr bool kOpenFilesCanBeReplaced = true;
#endif

// The operating system's text of the last failed call on this thread.
std::string LastSystemErrorText();
int LastSystemErrorCode();

}  // namespace kestrel::platform
