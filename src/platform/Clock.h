// Time as the rest of the system sees it: the wrapping 32-bit millisecond tick
// count, local wall-clock time and sleeping.
//
// Thread safety: every function may be called from any thread.
// Tests move time with SetClockOffsetForTesting (a date change, a size check a
// minute later) without waiting; the offset moves the tick count and the wall
// clock together. Sleeps are real.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrel::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
std::uint32_t GetTickCount();

// Milliseconds elapsed since `start`, correct across one wrap of the counter.
inline std::uint32_t TicksSince(std::uint32_t start) { return GetTickCount() - start; }

struct LocalTime {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

std::chrono::system_clock::time_point Now();
LocalTime ToLocalTime(std::chrono::system_clock::time_point t);
inline LocalTime LocalNow() { return ToLocalTime(Now()); }

// "YYYY-MM-DD" and "hhmmss.zzz" of a local time.
std::string FormatDate(const LocalTime& t);
std::string FormatTimeOfDay(const LocalTime& t);

// A plain sleep (the system's Sleep).
void SleepMs(std::uint32_t ms);

// Holds the system's timer at its finest (1 ms) while it lives, so that a
// sleep of a millisecond lasts about that: on Windows it otherwise lasts a
// whole timer tick, 15.6 ms unless some program asked for less. Holds nest;
// each is given back when it ends. Elsewhere sleeps are that fine anyway.
class FineTimer {
 public:
  FineTimer();
  ~FineTimer();
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;
};
// The holds in force now (a run gives back what it took).
int FineTimerHolds();

// Shifts GetTickCount and Now by `offset` from the real clocks (0 restores).
void SetClockOffsetForTesting(std::chrono::milliseconds offset);
std::chrono::milliseconds ClockOffsetForTesting();

}  // namespace kestrel::platform
