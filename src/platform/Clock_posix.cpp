#include "platform/Clock.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "platform/ClockCalendar.h"

namespace kestrel::platform {

std::uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 +
                          ClockOffsetForTesting().count();
  return static_cast<std::uint32_t>(ms);
}

std::tm LocalCalendar(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// A sleep here lasts what it asks for (high-resolution timers).
void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void BeginFineTimer() {}

void EndFineTimer() {}

}  // namespace kestrel::platform
