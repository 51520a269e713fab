// A change notification on the file's directory. It reports any change in
// the directory, so a wake-up may be for another file there (spurious, as the
// contract allows); the notification stays signalled until it is re-armed, so
// a change between two waits ends the next one at once.
#include "platform/FileChange.h"

#include <atomic>

#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {

std::atomic<bool> g_enabled{true};

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

struct FileChangeWatch::Impl {
  std::string directory;
  bool enabled = g_enabled.load();  // fixed at creation
  HANDLE handle = INVALID_HANDLE_VALUE;

  ~Impl() { Drop(); }

  void TryWatch() {
    if (handle != INVALID_HANDLE_VALUE || !enabled) return;
    handle = FindFirstChangeNotificationW(WideFromGbk(directory).c_str(), FALSE, kChanges);
  }

  void Drop() {
    if (handle != INVALID_HANDLE_VALUE) FindCloseChangeNotification(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

FileChangeWatch::FileChangeWatch(const std::string& path) : impl_(std::make_unique<Impl>()) {
  const auto slash = path.find_last_of("\\/");
  impl_->directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  impl_->TryWatch();
}

FileChangeWatch::~FileChangeWatch() = default;

bool FileChangeWatch::Notifying() const { return impl_->handle != INVALID_HANDLE_VALUE; }

bool FileChangeWatch::Wait(std::uint32_t timeout_ms) {
  impl_->TryWatch();
  if (impl_->handle == INVALID_HANDLE_VALUE) {
    Sleep(timeout_ms);
    return false;
  }
  const DWORD result = WaitForSingleObject(impl_->handle, timeout_ms);
  if (result == WAIT_TIMEOUT) return false;
  // Re-armed for the next change; a directory that went is watched again
  // at the next Wait.
  if (result != WAIT_OBJECT_0 || !FindNextChangeNotification(impl_->handle)) impl_->Drop();
  return result == WAIT_OBJECT_0;
}

void SetFileChangeNotificationsForTesting(bool enabled) { g_enabled.store(enabled); }

}  // namespace kestrel::platform
