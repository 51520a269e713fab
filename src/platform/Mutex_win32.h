// Mutex, RecursiveMutex and CondVar on the system's slim lock and condition
// variable, for code built for Windows; include platform/Mutex.h, which says
// why.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "platform/ThreadAnnotations.h"

namespace kestrel {

namespace detail {
// SRWLOCK and CONDITION_VARIABLE, each a word that starts at zero
// (Mutex_win32.cpp, which keeps windows.h out of this header).
void AcquireSlimLock(void** lock) noexcept;
bool TryAcquireSlimLock(void** lock) noexcept;
void ReleaseSlimLock(void** lock) noexcept;
// The calling thread's id; never 0.
std::uint32_t CurrentThreadId() noexcept;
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

// Taken again by the thread that holds it; clang's analysis checks one level.
// The slim lock with its owner and depth: nothing to release at the unload,
// as std::recursive_mutex would have (the threads library gives it a static
// initialiser, so libstdc++ never destroys it).
class LOCKABLE RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() EXCLUSIVE_LOCK_FUNCTION() {
    if (HeldHere()) {
      ++depth_;
      return;
    }
    detail::AcquireSlimLock(&lock_);
    Own();
  }
  bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true) {
    if (HeldHere()) {
      ++depth_;
      return true;
    }
    if (!detail::TryAcquireSlimLock(&lock_)) return false;
    Own();
    return true;
  }
  void unlock() UNLOCK_FUNCTION() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    detail::ReleaseSlimLock(&lock_);
  }

 private:
  // Only the owner finds its own id here, so a relaxed look suffices.
  bool HeldHere() const {
    return owner_.load(std::memory_order_relaxed) == detail::CurrentThreadId();
  }
  void Own() {
    owner_.store(detail::CurrentThreadId(), std::memory_order_relaxed);
    depth_ = 1;
  }

  void* lock_ = nullptr;
  std::atomic<std::uint32_t> owner_{0};
  int depth_ = 0;  // touched by the owner alone
};

// Waits are made with the Mutex held (through a MutexLock) and return with it
// held again; spurious wake-ups happen, so callers loop on their condition.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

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
};

}  // namespace kestrel
