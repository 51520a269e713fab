#include "platform/Clock.h"

#include "platform/ClockCalendar.h"
#include "platform/SystemApi_win32.h"

namespace kestrel::platform {

std::uint32_t GetTickCount() {
  return static_cast<std::uint32_t>(::GetTickCount() +
                                    static_cast<DWORD>(ClockOffsetForTesting().count()));
}

// The system's own sleep: the threads library's sleep waits on an event of
// the thread's, a call to the kernel (under Wine a round trip to its
// server) for every pause.
void SleepMs(std::uint32_t ms) { ::Sleep(ms); }

// The system's time zone, as Windows keeps it: the C runtime's localtime
// would follow a TZ variable of the host's environment instead (with
// TZ=Australia/Brisbane it gave UTC, and the logs never rolled at local
// midnight).
std::tm LocalCalendar(std::time_t secs) {
  // 100-ns intervals since 1601-01-01, as FILETIME counts them.
  constexpr long long kEpochOffset = 116444736000000000LL;
  const long long intervals = static_cast<long long>(secs) * 10000000LL + kEpochOffset;
  FILETIME file_time;
  file_time.dwLowDateTime = static_cast<DWORD>(intervals & 0xFFFFFFFF);
  file_time.dwHighDateTime = static_cast<DWORD>(intervals >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  std::tm tm{};
  if (!::FileTimeToSystemTime(&file_time, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    localtime_s(&tm, &secs);  // a time the system cannot convert: the runtime's reading
    return tm;
  }
  tm.tm_year = local.wYear - 1900;
  tm.tm_mon = local.wMonth - 1;
  tm.tm_mday = local.wDay;
  tm.tm_hour = local.wHour;
  tm.tm_min = local.wMinute;
  tm.tm_sec = local.wSecond;
  tm.tm_wday = local.wDayOfWeek;
  return tm;
}

namespace {

// timeBeginPeriod and timeEndPeriod, from winmm loaded at the first use and
// pinned there: loaded and unloaded with the task library, it left a dozen
// handles behind each time (seen under Wine). Null where it is missing.
struct TimerPeriodCalls {
  using Call = UINT(WINAPI*)(UINT);
  Call begin = nullptr;
  Call end = nullptr;
};

const TimerPeriodCalls& TimerPeriod() {
  static const TimerPeriodCalls calls = [] {
    TimerPeriodCalls found;
    HMODULE winmm = nullptr;
    if (::LoadLibraryW(L"winmm.dll") == nullptr ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winmm.dll", &winmm)) {
      return found;
    }
    found.begin = reinterpret_cast<TimerPeriodCalls::Call>(
        reinterpret_cast<void (*)()>(::GetProcAddress(winmm, "timeBeginPeriod")));
    found.end = reinterpret_cast<TimerPeriodCalls::Call>(
        reinterpret_cast<void (*)()>(::GetProcAddress(winmm, "timeEndPeriod")));
    if (found.begin == nullptr || found.end == nullptr) found = {};
    return found;
  }();
  return calls;
}

}  // namespace

void BeginFineTimer() {
  if (TimerPeriod().begin != nullptr) TimerPeriod().begin(1);
}

void EndFineTimer() {
  if (TimerPeriod().end != nullptr) TimerPeriod().end(1);
}

}  // namespace kestrel::platform
