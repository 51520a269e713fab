// Thread helpers of the task's worker roles: the running-thread counter, a
// lock object for the monitor window, and the pause that keeps handling the
// calling thread's window messages.
//
// Thread safety: TCountOfThread and TMutexObj may be used from any thread.
// WaitWithMessages dispatches only messages for windows of the calling thread.
#pragma once

#include <cstdint>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

// How many worker threads are inside their role; each operation is one
// step under the counter's own lock.
class TCountOfThread {
 public:
  TCountOfThread() = default;
  TCountOfThread(const TCountOfThread&) = delete;
  TCountOfThread& operator=(const TCountOfThread&) = delete;

  void Reset();
  void Increment();
  void Decrement();
  int Count();

 private:
  Mutex mutex_;
  int count_ GUARDED_BY(mutex_) = 0;
};

// A critical section: the thread that holds it may enter it again.
class LOCKABLE TMutexObj {
 public:
  TMutexObj() = default;
  TMutexObj(const TMutexObj&) = delete;
  TMutexObj& operator=(const TMutexObj&) = delete;

  void Enter() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  // Enters only when no other thread holds the section; true when entered.
  bool TryEnter() EXCLUSIVE_TRYLOCK_FUNCTION(true) { return mutex_.try_lock(); }
  void Leave() UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  RecursiveMutex mutex_;
};

// Handles the calling thread's window messages as they arrive until `ms`
// milliseconds have passed by the tick count; returns the milliseconds that
// passed. Sleeps between messages (no polling).
std::uint32_t WaitWithMessages(std::uint32_t ms);

}  // namespace kestrel
