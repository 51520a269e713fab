// A mutex that carries clang's thread-safety annotations (libstdc++'s
// std::mutex carries none), so that GUARDED_BY members are checked in clang
// builds. Waits go through std::condition_variable_any on the Mutex itself.
//
// Thread safety: as std::mutex.
#pragma once

#include <mutex>
#ifdef __MINGW32__
#include <pthread.h>
#endif

#include "platform/ThreadAnnotations.h"

namespace kestrel {

class LOCKABLE Mutex {
 public:
  Mutex() = default;
#ifdef __MINGW32__
  // libstdc++ never destroys the threads library's mutex; mingw-w64's keeps
  // a system event once the mutex was contended, which would stay behind.
  ~Mutex() { pthread_mutex_destroy(mutex_.native_handle()); }
#endif
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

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
