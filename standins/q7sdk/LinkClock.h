// The clock of a link's read time-out: the steady clock, which a test may
// move forward (SetLinkClockOffsetForTesting) to make a stalled peer's time
// run out without waiting for it, and the timer on it. A wait on that timer
// lasts at most kLinkClockLook before it looks at the clock again, so that a
// moved clock is seen; the timer is armed only while a frame has begun and
// not ended.
//
// Thread safety: now() and the offset may be used from any thread.
#pragma once

#include <asio/basic_waitable_timer.hpp>
#include <chrono>

namespace q7sdk {

struct LinkClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<LinkClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

inline constexpr std::chrono::milliseconds kLinkClockLook{100};

// Moves the clock of every link in this copy of the library forward by
// `offset` (zero: back to the steady clock's time).
void SetLinkClockOffsetForTesting(std::chrono::milliseconds offset);

struct LinkClockWaitTraits {
  static LinkClock::duration to_wait_duration(const LinkClock::duration& d);
  static LinkClock::duration to_wait_duration(const LinkClock::time_point& t);
};

using LinkTimer = asio::basic_waitable_timer<LinkClock, LinkClockWaitTraits>;

}  // namespace q7sdk
