// A mutex that carries clang's thread-safety annotations (libstdc++'s
// std::mutex carries none), so that GUARDED_BY members are checked in clang
// builds, the condition variable that waits on it, and a recursive mutex.
//
// Code built for Windows takes these in place of std::mutex,
// std::recursive_mutex and std::condition_variable_any
// (tests/layering/check_windows_runtime.py fails the suite on those):
// libstdc++ never destroys a lock whose type has a static initialiser, and
// std::condition_variable_any keeps a std::mutex of its own, so each such lock
// would keep memory, and a system event once it was contended, after the
// module that made it was unloaded. On Windows all three stand on the
// system's slim lock and condition variable: a word each that holds nothing to
// release, and a wait or a wake that is no call to the system's server under
// Wine (the threads library's condition variable waits on a semaphore, its
// mutex on an event: a wineserver round trip for each wake-up).
//
// Thread safety: as std::mutex and std::condition_variable.
#pragma once

#ifdef __MINGW32__
#include "platform/Mutex_win32.h"
#else
#include "platform/Mutex_posix.h"
#endif

#include "platform/ThreadAnnotations.h"

namespace kestrel {

class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() UNLOCK_FUNCTION() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace kestrel
