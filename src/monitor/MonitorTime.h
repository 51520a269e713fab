// The graph's time stamps: a date-time as days since 30 December 1899 with
// the time of day as the fraction, the way the window hands it over.
//
// Thread safety: plain functions, any thread.
#pragma once

#include <string>

#include "platform/Clock.h"

namespace kestrel {

using TDateTime = double;

TDateTime DateTimeFromLocal(const platform::LocalTime& t);
// "HH:mm:ss" of the time of day (00:00:00 for 0).
std::string FormatHhMmSs(TDateTime t);

}  // namespace kestrel
