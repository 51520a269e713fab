// The one calendar call that differs between the platforms, for Clock.cpp.
#pragma once

#include <ctime>

namespace kestrel::platform {

// The local calendar time of `secs` since the epoch.
std::tm LocalCalendar(std::time_t secs);

}  // namespace kestrel::platform
