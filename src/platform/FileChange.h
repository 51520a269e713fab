// Waiting for a file to change. A role that polls a file and found nothing
// new sleeps in Wait until the file is written, created, replaced or removed,
// or until its pause has run out, whichever comes first; so the pause stays
// the upper bound, and a file system that gives no notifications behaves as
// plain polling. The file is watched through its directory, so a file that
// does not exist yet is seen when it is created.
//
// Changes are remembered between waits: a change that happens while the
// caller is busy ends the next Wait at once. A wake-up may be spurious (the
// caller's own writes to the file, a change it has already read), never late.
//
// Thread safety: a watch belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel::platform {

class FileChangeWatch {
 public:
  // Never raises: when the directory cannot be watched (missing, or no
  // notifications here), Wait only times out, and the directory is tried
  // again at every Wait.
  explicit FileChangeWatch(const std::string& path);
  ~FileChangeWatch();
  FileChangeWatch(const FileChangeWatch&) = delete;
  FileChangeWatch& operator=(const FileChangeWatch&) = delete;

  // True as soon as the file has changed since the last Wait returned (or
  // since construction); false after `timeout_ms` without a change.
  bool Wait(std::uint32_t timeout_ms);

  // Whether notifications are in place now.
  bool Notifying() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether each wait for a change and each re-arm is a call into the system
// that costs far more than a sleep and a read through an open handle: on
// Windows (under Wine a round trip to its server each), not with inotify,
// where a poller would make more system calls than the waits it spares.
#ifdef _WIN32
inline constexpr bool kChangeWaitsAreCostly = true;
#else
inline constexpr bool kChangeWaitsAreCostly = false;
#endif

// Tests switch notifications off for the whole process, so that watches
// created afterwards behave as on a file system without them (a watch keeps
// what held when it was created).
void SetFileChangeNotificationsForTesting(bool enabled);

}  // namespace kestrel::platform
