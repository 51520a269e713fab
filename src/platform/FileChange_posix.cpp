// inotify on the file's directory, filtered by the file's name.
#include "platform/FileChange.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace kestrel::platform {
namespace {

std::atomic<bool> g_enabled{true};

// IN_DELETE_SELF and IN_MOVE_SELF concern the directory itself; creations, deletions and moves are
// reported for the entries in it.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FileChangeWatch::Impl {
  std::string directory;
  std::string name;
  bool enabled = g_enabled.load();  // fixed at creation
  int fd = -1;
  // The watch on the directory, -1 while none is in place. Wait and Notifying go by this and not
  // by fd, which stays open when a watch is lost.
  int wd = -1;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void TryWatch() {
    if (wd >= 0 || !enabled) return;
    // Non-blocking, so that Drain can read until the queue is empty instead of hanging there.
    if (fd < 0) fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    // A failure leaves wd at -1, so the next Wait tries again on the same fd.
    wd = ::inotify_add_watch(fd, directory.c_str(), kEvents);
  }

  // Reads every queued event; true when one concerns the file (or the
  // directory went, which may have taken the file with it).
  bool Drain() {
    // Aligned because the events are read in place through a cast pointer.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) return changed;  // EAGAIN: nothing more queued
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // After an overflow events are missing, perhaps one for this file, so it counts as a
        // change. IN_IGNORED means the kernel has dropped the watch.
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
          changed = true;
          if (event->mask & IN_IGNORED) wd = -1;  // watched again at the next Wait
        } else if (event->len > 0 && std::strcmp(event->name, name.c_str()) == 0) {
          changed = true;
        }
        // Events vary in length: len covers the name with its padding and is 0 when there is no
        // name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

FileChangeWatch::FileChangeWatch(const std::string& path) : impl_(std::make_unique<Impl>()) {
  const auto slash = path.rfind(kPathSeparator);
  // "/d/a.txt" is watched as "a.txt" in "/d/", and a bare "a.txt" in the current directory.
  impl_->directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  impl_->name = slash == std::string::npos ? path : path.substr(slash + 1);
  impl_->TryWatch();
}

FileChangeWatch::~FileChangeWatch() = default;

bool FileChangeWatch::Notifying() const { return impl_->wd >= 0; }

bool FileChangeWatch::Wait(std::uint32_t timeout_ms) {
  const std::uint32_t start = GetTickCount();
  impl_->TryWatch();
  if (impl_->wd < 0) {
    SleepMs(timeout_ms);
    return false;
  }
  for (;;) {
    // Drained before the first poll, so a change queued between waits is reported even with a
    // timeout of 0.
    if (impl_->Drain()) return true;
    const std::uint32_t elapsed = TicksSince(start);
    if (elapsed >= timeout_ms) return false;
    // Worked out anew on each pass, because events for other files wake poll too: of 100 ms with
    // 30 gone, 70 are left.
    const std::uint32_t left = timeout_ms - elapsed;
    pollfd ready{impl_->fd, POLLIN, 0};
    // An interrupted poll is no error; the loop goes on with the time that remains.
    if (::poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
      // Sleeping out the rest keeps a failing poll from turning the caller's polling into a busy
      // loop.
      SleepMs(left);
      return false;
    }
  }
}

void SetFileChangeNotificationsForTesting(bool enabled) { g_enabled.store(enabled); }

}  // namespace kestrel::platform
