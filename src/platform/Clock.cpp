#include "platform/Clock.h"

#include <fmt/format.h>

#include <atomic>
#include <ctime>

#include "platform/ClockCalendar.h"

namespace kestrel::platform {
namespace {
// Relaxed access is enough, since no other data is published through the offset.
std::atomic<std::int64_t> g_offset_ms{0};
std::atomic<int> g_fine_timer_holds{0};
}  // namespace

FineTimer::FineTimer() {
  BeginFineTimer();
  // Counted after the request and uncounted before the release, so the count never exceeds the
  // requests in force.
  g_fine_timer_holds.fetch_add(1);
}

FineTimer::~FineTimer() {
  g_fine_timer_holds.fetch_sub(1);
  EndFineTimer();
}

int FineTimerHolds() { return g_fine_timer_holds.load(); }

std::chrono::system_clock::time_point Now() {
  return std::chrono::system_clock::now() +
         std::chrono::milliseconds(g_offset_ms.load(std::memory_order_relaxed));
}

std::string FormatDate(const LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string FormatTimeOfDay(const LocalTime& t) {
  return fmt::format("{:02}{:02}{:02}.{:03}", t.hour, t.minute, t.second, t.millisecond);
}

void SetClockOffsetForTesting(std::chrono::milliseconds offset) {
  g_offset_ms.store(offset.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds ClockOffsetForTesting() {
  return std::chrono::milliseconds(g_offset_ms.load(std::memory_order_relaxed));
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms_since_epoch = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms_since_epoch / 1000);
  int ms = static_cast<int>(ms_since_epoch % 1000);
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder: -1 ms
  // gives 0 s and -1 ms, corrected to -1 s and 999 ms.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const std::tm tm = LocalCalendar(secs);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     ms};
}

}  // namespace kestrel::platform
