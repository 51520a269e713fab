#include "xferhost/ProcessFigures.h"

#include <windows.h>
// windows.h first: these need its types.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>

#include "platform/WideText.h"

namespace kestrel::xferhost {
namespace {

std::uint32_t ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  std::uint32_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// The handles of this process, found by asking the system about each handle
// value in turn (Wine answers GetProcessHandleCount with 0). Not through the
// system-wide handle table: Wine's server walks every process's table for it
// and at times reads past the end of one while other processes start and end,
// which crashes the server and every program of its session. Handle values
// are multiples of 4 and handed out lowest free first, so past the last one
// in use only a gap left by closed handles can come before a further one; a
// run of kFreeValuesAfterTheLast free values ends the scan.
std::uint32_t HandlesOfThisProcess() {
  constexpr std::uintptr_t kFreeValuesAfterTheLast = 4096;
  std::uint32_t count = 0;
  std::uintptr_t free_run = 0;
  for (std::uintptr_t value = 4; free_run < kFreeValuesAfterTheLast; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      free_run = 0;
    } else {
      ++free_run;
    }
  }
  return count;
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) figures.handles = handles;
  if (figures.handles == 0) figures.handles = HandlesOfThisProcess();
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    // The commit charge; Wine fills only the page-file figure, the same one.
    figures.private_bytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
  }
  figures.threads = ThreadsOfThisProcess();
  return figures;
}

bool ModuleLoaded(const std::string& utf8_path) {
  return GetModuleHandleW(platform::WideFromUtf8(utf8_path).c_str()) != nullptr;
}

}  // namespace kestrel::xferhost
