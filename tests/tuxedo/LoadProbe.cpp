// A library that records that it was loaded: when it is mapped into a
// process it creates the file that KESTREL_LOAD_PROBE_RECORD names. Tests
// plant it where no library may be loaded from.
#ifdef _WIN32
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t record[1024];
  const DWORD length = GetEnvironmentVariableW(L"KESTREL_LOAD_PROBE_RECORD", record, 1024);
  if (length == 0 || length >= 1024) return TRUE;
  const HANDLE file =
      CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
#else
#include <cstdlib>
#include <fstream>

namespace {
__attribute__((constructor)) void RecordLoad() {
  if (const char* record = std::getenv("KESTREL_LOAD_PROBE_RECORD")) std::ofstream{record};
}
}  // namespace
#endif
