/*
 * Converts between local clock fields and a day count with a fraction, and prints the time of day
 * from that fraction.
 */
#include "monitor/MonitorTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kestrel {
namespace {
constexpr double kMsPerDay = 86400000.0;
// Days from 30 December 1899 to 1 January 1970.
constexpr int kUnixEpochDay = 25569;
}  // namespace

TDateTime DateTimeFromLocal(const platform::LocalTime& t) {
  using namespace std::chrono;
  const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)},
                            day{static_cast<unsigned>(t.day)}};
  const double days =
      static_cast<double>(sys_days(date).time_since_epoch().count() + kUnixEpochDay);
  // 06:00 is 21600000 ms, a quarter of a day, so 2 January 1970 06:00 gives 25570.25.
  const double ms = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
  return days + ms / kMsPerDay;
}

std::string FormatHhMmSs(TDateTime t) {
  if (!std::isfinite(t)) t = 0;
  // The sign is dropped because the fraction counts forward even before day 0: -1.25 is 06:00.
  const double fraction = std::fabs(t - std::trunc(t));
  long long ms = std::llround(fraction * kMsPerDay);
  // Rounding can reach a full day just before midnight; the remainder makes that 00:00:00 instead
  // of 24:00:00.
  ms %= static_cast<long long>(kMsPerDay);
  const long long seconds = ms / 1000;
  char text[16];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

}  // namespace kestrel
