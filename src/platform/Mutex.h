// A mutex that carries clang's thread-safety annotations (libstdc++'s
// std::mutex carries none), so that GUARDED_BY members are checked in clang
// builds, and the condition variable that waits on it.
//
// Both release what the threads library holds for them when they are
// destroyed. libstdc++ never destroys a std::mutex, and std::condition_variable_any
// keeps a std::mutex of its own; with mingw-w64's threads library each of those
// keeps memory, and a system event once it was contended, for as long as the
// process lives, even after the module that made it was unloaded. Code that is
// built for Windows takes these two in place of std::mutex and
// std::condition_variable_any.
//
// Thread safety: as std::mutex and std::condition_variable.
#pragma once

#include <chrono>
#include <condition_variable>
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
  ~Mutex() { pthread_mutex_destroy(mutex_.native_handle()); }
#endif
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  friend class CondVar;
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

// Waits are made with the Mutex held (through a MutexLock) and return with it
// held again; spurious wake-ups happen, so callers loop on their condition.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mutex) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    cv_.wait(held);
    held.release();
  }

  template <class Clock, class Duration>
  std::cv_status WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
    const std::cv_status status = cv_.wait_until(held, deadline);
    held.release();
    return status;
  }

  void NotifyOne() noexcept { cv_.notify_one(); }
  void NotifyAll() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace kestrel
