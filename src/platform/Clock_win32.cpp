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

std::tm LocalCalendar(std::time_t secs) {
  std::tm tm{};
  localtime_s(&tm, &secs);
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
