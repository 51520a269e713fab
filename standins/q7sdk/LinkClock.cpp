/*
 * Adds one offset, shared by all callers and held in an atomic, to the steady clock, and caps each
 * wait of a timer so that an offset changed during the wait is noticed.
 */
#include "LinkClock.h"

#include <algorithm>
#include <atomic>

namespace q7sdk {
namespace {
std::atomic<LinkClock::rep> g_offset{0};
}  // namespace

LinkClock::time_point LinkClock::now() noexcept {
  return time_point(std::chrono::steady_clock::now().time_since_epoch() +
                    duration(g_offset.load(std::memory_order_relaxed)));
}

void SetLinkClockOffsetForTesting(std::chrono::milliseconds offset) {
  g_offset.store(std::chrono::duration_cast<LinkClock::duration>(offset).count(),
                 std::memory_order_relaxed);
}

LinkClock::duration LinkClockWaitTraits::to_wait_duration(const LinkClock::duration& d) {
  return std::min<LinkClock::duration>(d, kLinkClockLook);
}

// A time 250 ms ahead gives 100 ms first; one already reached gives zero, never a negative wait.
LinkClock::duration LinkClockWaitTraits::to_wait_duration(const LinkClock::time_point& t) {
  const LinkClock::time_point now = LinkClock::now();
  return t <= now ? LinkClock::duration::zero()
                  : std::min<LinkClock::duration>(t - now, kLinkClockLook);
}

}  // namespace q7sdk
