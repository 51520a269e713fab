#include "platform/Clock.h"

#include "platform/ClockCalendar.h"
#include "platform/SystemApi_win32.h"

namespace kestrel::platform {

std::uint32_t GetTickCount() {
  return static_cast<std::uint32_t>(::GetTickCount() +
                                    static_cast<DWORD>(ClockOffsetForTesting().count()));
}

std::tm LocalCalendar(std::time_t secs) {
  std::tm tm{};
  localtime_s(&tm, &secs);
  return tm;
}

}  // namespace kestrel::platform
