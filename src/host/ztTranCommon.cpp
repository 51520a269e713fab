/*
 * Keeps a thread count under a lock, and pauses a thread in waits that may end early when messages
 * arrive.
 */
#include "host/ztTranCommon.h"

#include "platform/Clock.h"
#include "platform/Messages.h"

namespace kestrel {

void TCountOfThread::Reset() {
  MutexLock lock(mutex_);
  count_ = 0;
}

void TCountOfThread::Increment() {
  MutexLock lock(mutex_);
  ++count_;
}

void TCountOfThread::Decrement() {
  MutexLock lock(mutex_);
  --count_;
}

int TCountOfThread::Count() {
  MutexLock lock(mutex_);
  return count_;
}

std::uint32_t WaitWithMessages(std::uint32_t ms) {
  const std::uint32_t start = platform::GetTickCount();
  for (std::uint32_t elapsed = 0; elapsed < ms; elapsed = platform::TicksSince(start)) {
    // Waits only for the remainder: with ms 100 and 30 passed, 70. The loop condition keeps this
    // subtraction from wrapping.
    platform::WaitForMessages(ms - elapsed);
  }
  return platform::TicksSince(start);
}

}  // namespace kestrel
