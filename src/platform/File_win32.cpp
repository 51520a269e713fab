#include "platform/File.h"

#include <cstring>

#include "platform/Gbk.h"
#include "platform/SystemApi_win32.h"
// windows.h first: these need its types.
#include <winternl.h>

namespace kestrel::platform {
namespace {

HANDLE H(NativeFile f) { return reinterpret_cast<HANDLE>(f); }

// Transfers in pieces of at most 1 GiB (a DWORD count) until done, the end of
// the file or an error.
template <typename Call>
std::int64_t Transfer(std::int64_t offset, std::size_t n, Call call) {
  std::size_t done = 0;
  while (done < n) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!call(done, want, &got, static_cast<std::uint64_t>(offset) + done)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

// The system's own read and write at an offset, with neither an event nor a
// completion to signal: ReadFile and WriteFile with an OVERLAPPED for the
// offset also post its completion, which on a handle without a completion
// port does nothing but costs a call to the kernel (under Wine a round trip
// to its server) for every record read or written.
using NtTransferCall = LONG(NTAPI*)(HANDLE file, HANDLE event, void* apc, void* apc_context,
                                    IO_STATUS_BLOCK* status, void* buffer, ULONG length,
                                    LARGE_INTEGER* offset, ULONG* key);

NtTransferCall NtCall(const char* name) {
  return reinterpret_cast<NtTransferCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

constexpr LONG kStatusEndOfFile = static_cast<LONG>(0xC0000011);
constexpr LONG kStatusPending = 0x00000103;

// One transfer at `offset`, reported as ReadFile/WriteFile would: false with
// the system's error code set, ERROR_HANDLE_EOF at the end of the file.
bool NtTransfer(NtTransferCall call, HANDLE f, void* buf, DWORD want, DWORD* got,
                std::uint64_t offset) {
  IO_STATUS_BLOCK status{};
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  LONG result = call(f, nullptr, nullptr, nullptr, &status, buf, want, &at, nullptr);
  if (result == kStatusPending) {  // a handle opened for overlapped I/O: wait for it
    WaitForSingleObject(f, INFINITE);
    result = status.Status;
  }
  *got = static_cast<DWORD>(status.Information);
  if (result >= 0) return true;
  SetLastError(result == kStatusEndOfFile ? ERROR_HANDLE_EOF : RtlNtStatusToDosError(result));
  return false;
}

std::int64_t Win32ReadAt(NativeFile f, std::int64_t offset, void* buf, std::size_t n) {
  static const NtTransferCall read = NtCall("NtReadFile");
  return Transfer(offset, n, [&](std::size_t done, DWORD want, DWORD* got, std::uint64_t at) {
    return NtTransfer(read, H(f), static_cast<char*>(buf) + done, want, got, at);
  });
}

std::int64_t Win32WriteAt(NativeFile f, std::int64_t offset, const void* buf, std::size_t n) {
  static const NtTransferCall write = NtCall("NtWriteFile");
  return Transfer(offset, n, [&](std::size_t done, DWORD want, DWORD* got, std::uint64_t at) {
    return NtTransfer(write, H(f), const_cast<char*>(static_cast<const char*>(buf)) + done, want,
                      got, at);
  });
}

// LockFile never waits: a range another handle holds fails at once.
bool Win32TryLock(NativeFile f, std::uint64_t offset, std::uint64_t length) {
  return LockFile(H(f), static_cast<DWORD>(offset & 0xFFFFFFFFu), static_cast<DWORD>(offset >> 32),
                  static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32)) != 0;
}

// The range must be exactly one that was locked: Windows does not release part of a locked region,
// nor two adjacent ones in a single call.
bool Win32Unlock(NativeFile f, std::uint64_t offset, std::uint64_t length) {
  return UnlockFile(H(f), static_cast<DWORD>(offset & 0xFFFFFFFFu),
                    static_cast<DWORD>(offset >> 32), static_cast<DWORD>(length & 0xFFFFFFFFu),
                    static_cast<DWORD>(length >> 32)) != 0;
}

// An existing target is replaced. Without MOVEFILE_COPY_ALLOWED, a move to another volume fails
// instead of turning into a copy.
bool Win32Rename(const char* from, const char* to) {
  return MoveFileExW(WideFromGbk(from).c_str(), WideFromGbk(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

// The order is that of the members of FileCalls; lock and unlock have the same signature, so the
// compiler would not notice them swapped.
constexpr FileCalls kDefaultCalls{Win32ReadAt, Win32WriteAt, Win32TryLock, Win32Unlock,
                                  Win32Rename};

}  // namespace

std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When no message is found, n is 0 and text stays null, which makes an empty string here and
  // leads to the numeric text below.
  std::u16string message(text, text + n);
  LocalFree(text);
  // System messages end in a period and a line break; "Access is denied.\r\n" becomes "Access is
  // denied", ready to stand inside a longer message.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                              message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  if (message.empty()) return "system error " + std::to_string(code);
  return Utf16ToGbk(message);
}

const FileCalls& DefaultFileCalls() { return kDefaultCalls; }

File File::TryOpen(const std::string& path, FileMode mode, FileShare share,
                   std::optional<FileError>& error, FileCreation) {
  error.reset();
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileMode::kOpenExisting:
      break;
    case FileMode::kOpenOrCreate:
      disposition = OPEN_ALWAYS;
      break;
    case FileMode::kCreateNew:
      disposition = CREATE_NEW;
      break;
    case FileMode::kReadOnly:
      access = GENERIC_READ;
      break;
  }
  const DWORD sharing =
      share == FileShare::kExclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(WideFromGbk(path).c_str(), access, sharing, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error.emplace(path + ": " + SystemErrorText(code), static_cast<int>(code));
    return File();
  }
  return File(reinterpret_cast<NativeFile>(h));
}

void File::Close() {
  if (fd_ != kInvalidNativeFile) {
    CloseHandle(H(fd_));
    // Marks the object closed, so a second Close does nothing.
    fd_ = kInvalidNativeFile;
  }
}

std::int64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(H(fd_), &size)) return -1;
  return size.QuadPart;
}

// Sets the end of the file directly, without moving the handle's file pointer; a size beyond the
// present end extends the file.
bool File::Truncate(std::int64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(H(fd_), FileEndOfFileInfo, &info, sizeof(info)) != 0;
}

namespace {

// The file system's id of the file and its volume's serial number. Asked
// for as FileIdInfo, which is a look at the open file itself (under Wine no
// call to the server), where GetFileInformationByHandle also asks for the
// volume's information (under Wine a request to the mount manager, a dozen
// round trips); the latter only where the system or the file system knows no
// FileIdInfo, which then holds for every file there.
FileIdentity IdentityOfHandle(HANDLE h) {
  // FILE_ID_INFO and its class, which the headers declare only from
  // Windows 8 on; Windows 7 refuses the class.
  struct {
    ULONGLONG volume;
    BYTE id[16];
  } by_id{};
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
  FileIdentity id;
  if (GetFileInformationByHandleEx(h, kFileIdInfo, &by_id, sizeof by_id)) {
    std::memcpy(&id.index, by_id.id, sizeof id.index);
    std::memcpy(&id.index_high, by_id.id + sizeof id.index, sizeof id.index_high);
    id.volume = by_id.volume;
    id.known = true;
    return id;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return {};
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.known = true;
  return id;
}

}  // namespace

FileIdentity IdentityOf(const File& file) {
  if (!file.is_open()) return {};
  return IdentityOfHandle(H(file.native()));
}

FileIdentity IdentityOfPath(const std::string& path) {
  // No access asked: opening for the attributes alone conflicts with no
  // other program's sharing mode.
  HANDLE h = CreateFileW(WideFromGbk(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileIdentity id = IdentityOfHandle(h);
  CloseHandle(h);
  return id;
}

bool DeletePending(const File& file) {
  FILE_STANDARD_INFO info{};
  return file.is_open() &&
         GetFileInformationByHandleEx(H(file.native()), FileStandardInfo, &info, sizeof info) &&
         info.DeletePending;
}

std::string LastSystemErrorText() { return SystemErrorText(GetLastError()); }
// Valid only right after the failed call: later system calls, including those inside
// SystemErrorText, may replace the value.
int LastSystemErrorCode() { return static_cast<int>(GetLastError()); }

}  // namespace kestrel::platform
