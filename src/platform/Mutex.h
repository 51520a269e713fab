// A mutex that carries clang's thread-safety annotations (libstdc++'s
// std::mutex carries none), so that GUARDED_BY members are checked in clang
// builds, the condition variable that waits on it, and a recursive mutex.
//
// All three release what they hold when they are destroyed. libstdc++ does
// not destroy a lock whose type has a static initialiser
// (std::recursive_mutex with mingw-w64's threads library, and std::mutex on
// other toolchains), and std::condition_variable_any keeps a std::mutex of its
// own; each such lock keeps memory, and a system event once it was contended,
// for as long as the process lives, even after the module that made it was
// unloaded. Code that is built for Windows takes these in place of
// std::mutex, std::recursive_mutex and std::condition_variable_any
// (tests/layering/check_windows_runtime.py fails the suite on those).
//
// On Windows, Mutex and CondVar are the system's slim lock and condition
// variable: a word each that holds nothing to release, and a wait or a wake
// that is no call to the system's server under Wine (the threads library's
// condition variable waits on a semaphore, its mutex on an event: a
// wineserver round trip for each wake-up).
//
// Thread safety: as std::mutex and std::condition_variable.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>
#ifdef __MINGW32__
#include <pthread.h>
#endif

#include "platform/ThreadAnnotations.h"

namespace kestrel {

#ifdef __MINGW32__
namespace detail {
// The destructors below hand the native handle to the threads library.
static_assert(std::is_same_v<std::mutex::native_handle_type, pthread_mutex_t*>);
static_assert(std::is_same_v<std::recursive_mutex::native_handle_type, pthread_mutex_t*>);
// libstdc++ destroys a lock itself only where the threads library gives no
// static initialiser for it (a trivial destructor: it never does). With this
// toolchain it destroys std::mutex and leaves std::recursive_mutex; a
// toolchain that destroys both makes the destructors below do nothing.
template <class Lock>
void ReleaseUnlessDestroyedBy(Lock& lock) {
  if constexpr (std::is_trivially_destructible_v<Lock>) pthread_mutex_destroy(lock.native_handle());
}

// SRWLOCK and CONDITION_VARIABLE, each a word that starts at zero
// (Mutex_win32.cpp, which keeps windows.h out of this header).
void AcquireSlimLock(void** lock) noexcept;
void ReleaseSlimLock(void** lock) noexcept;
// Returns when woken, at the time-out or spuriously, with the lock held.
void SleepOnCondition(void** condition, void** lock, std::uint32_t ms) noexcept;
void WakeOneOnCondition(void** condition) noexcept;
void WakeAllOnCondition(void** condition) noexcept;
}  // namespace detail

class LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() { detail::AcquireSlimLock(&lock_); }
  void unlock() UNLOCK_FUNCTION() { detail::ReleaseSlimLock(&lock_); }

 private:
  friend class CondVar;
  void* lock_ = nullptr;
};
#else
class LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};
#endif

// Taken again by the thread that holds it; clang's analysis checks one level.
class LOCKABLE RecursiveMutex {
 public:
  RecursiveMutex() = default;
#ifdef __MINGW32__
  ~RecursiveMutex() { detail::ReleaseUnlessDestroyedBy(mutex_); }
#endif
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true) { return mutex_.try_lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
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

#ifdef __MINGW32__
  void Wait(Mutex& mutex) EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    detail::SleepOnCondition(&condition_, &mutex.lock_, kInfinite);
  }

  template <class Clock, class Duration>
  std::cv_status WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      EXCLUSIVE_LOCKS_REQUIRED(mutex) {
    const auto left = deadline - Clock::now();
    if (left > left.zero()) {
      // Rounded up, so that a wait does not end just before its deadline.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      detail::SleepOnCondition(
          &condition_, &mutex.lock_,
          static_cast<std::uint32_t>(std::min<decltype(ms)>(ms, kInfinite - 1)));
    }
    return Clock::now() < deadline ? std::cv_status::no_timeout : std::cv_status::timeout;
  }

  void NotifyOne() noexcept { detail::WakeOneOnCondition(&condition_); }
  void NotifyAll() noexcept { detail::WakeAllOnCondition(&condition_); }

 private:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
  void* condition_ = nullptr;
#else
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
#endif
};

}  // namespace kestrel
