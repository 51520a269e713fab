// The calls of Clock.cpp that differ between the platforms.
#pragma once

#include <ctime>

namespace kestrel::platform {

// The local calendar time of `secs` since the epoch.
std::tm LocalCalendar(std::time_t secs);

// Ask the system for its finest timer and give it back (FineTimer).
void BeginFineTimer();
void EndFineTimer();

}  // namespace kestrel::platform
