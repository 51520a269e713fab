// A kestrel.dll for the Windows host's tests, in plain Win32 as the real
// library meets the host. It writes what the host gives it to the report
// file named by KESTREL_FAKE_TASK_REPORT (one "key=value" line per fact),
// finds the host's main form as the task does (the top-level window of the
// initialising thread that is not the application's "TApplication" window),
// asks the host what the real task asks and ends its threads on the stop
// message. KESTREL_FAKE_TASK_MODE=init-fails makes InitKESTRELTask return 0,
// start-fails makes thread 1 report the start-up failure and every thread end,
// configure makes thread 1 choose the main form's menu item "Configure" as the
// operator does and report the request the task's window then gets.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/HostContract.h"

namespace {

using kestrel::TTaskRecord;

CRITICAL_SECTION g_report_lock;
TTaskRecord* g_record = nullptr;
HWND g_main_form = nullptr;
HANDLE g_stopped = nullptr;
DWORD g_init_thread = 0;

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void Report(const std::string& line) {
  static const std::string path = Environment("KESTREL_FAKE_TASK_REPORT");
  if (path.empty()) return;
  EnterCriticalSection(&g_report_lock);
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
  LeaveCriticalSection(&g_report_lock);
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK FindMainForm(HWND window, LPARAM found) {
  if (ClassOf(window) == "TApplication") {
    Report("application_window=1");
    return TRUE;
  }
  if (*reinterpret_cast<HWND*>(found) == nullptr) *reinterpret_cast<HWND*>(found) = window;
  return TRUE;
}

LRESULT CALLBACK TaskProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kestrel::kMsgStopTask) {
    Report("stop");
    SetEvent(g_stopped);
    return kestrel::kStopTaskAnswer;
  }
  if (message == kestrel::kMsgShowConfig) {
    Report("configure wparam=" + std::to_string(wparam) +
           " owner_is_main_form=" + (reinterpret_cast<HWND>(lparam) == g_main_form ? "1" : "0") +
           " on_init_thread=" + (GetCurrentThreadId() == g_init_thread ? "1" : "0"));
    return 1;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void HostLog(int level, const char* gbk) {
  kestrel::HostWord block[kestrel::kHostLogBlockSize / sizeof(kestrel::HostWord)] = {};
  block[0] = reinterpret_cast<kestrel::HostWord>(g_record);
  block[1] = static_cast<kestrel::HostWord>(level);
  block[2] = reinterpret_cast<kestrel::HostWord>(gbk);
  SendMessageA(reinterpret_cast<HWND>(g_record->HostWnd), kestrel::kMsgHostLog,
               reinterpret_cast<WPARAM>(block), 1);
}

void AskTheHost() {
  const LRESULT threads = SendMessageA(reinterpret_cast<HWND>(g_record->HostWnd),
                                       kestrel::kMsgThreadCount, g_record->TaskId, 1);
  Report("threads=" + std::to_string(threads));
  const LRESULT handle = SendMessageA(g_main_form, kestrel::kMsgMainHandle, 0, 0);
  Report("main_handle=" + std::to_string(handle));
  if (handle != 0) {
    const std::string name = "OraConnectionStringShareMem" + std::to_string(handle);
    if (HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str())) {
      if (const void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 2049)) {
        Report("shared=" + std::string(static_cast<const char*>(view),
                                       strnlen(static_cast<const char*>(view), 2049)));
        UnmapViewOfFile(view);
      }
      CloseHandle(mapping);
    }
  }
  char buffer[kestrel::kConnectionStringBufferSize] = {};
  kestrel::TConnectionStringRequest request{0, sizeof buffer,
                                            reinterpret_cast<kestrel::HostWord>(buffer)};
  SendMessageA(g_main_form, kestrel::kMsgConnectionString, 0, reinterpret_cast<LPARAM>(&request));
  Report("message=" + std::string(buffer));
}

// What a click on the main form's menu item "Configure" sends it.
void ChooseConfigure() {
  HMENU menu = GetMenu(g_main_form);
  for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
    char caption[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), caption, sizeof caption, MF_BYPOSITION);
    if (std::string(caption) == "Configure") {
      PostMessageA(g_main_form, WM_COMMAND, MAKEWPARAM(GetMenuItemID(menu, i), 0), 0);
      return;
    }
  }
  Report("no_configure_item");
}

}  // namespace

extern "C" std::int32_t KESTREL_STDCALL InitKESTRELTask(TTaskRecord* record) {
  InitializeCriticalSection(&g_report_lock);
  g_record = record;
  g_stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_init_thread = GetCurrentThreadId();
  Report("init_thread=" + std::to_string(g_init_thread));
  Report("task_id=" + std::to_string(record->TaskId) + " task_no=" +
         std::to_string(record->TaskNo) + " host_app=" + (record->HostApp != 0 ? "1" : "0"));
  EnumThreadWindows(GetCurrentThreadId(), FindMainForm, reinterpret_cast<LPARAM>(&g_main_form));
  Report(std::string("main_form_is_host_window=") +
         (g_main_form != nullptr && g_main_form == reinterpret_cast<HWND>(record->HostWnd) ? "1"
                                                                                           : "0"));
  WNDCLASSA task_class{};
  task_class.lpfnWndProc = TaskProc;
  task_class.hInstance = GetModuleHandleA(nullptr);
  task_class.lpszClassName = "KestrelFakeTask";
  RegisterClassA(&task_class);
  const HWND window = CreateWindowA("KestrelFakeTask", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    task_class.hInstance, nullptr);
  record->TaskWnd = reinterpret_cast<kestrel::HostWord>(window);
  record->TaskObject = 1;
  return Environment("KESTREL_FAKE_TASK_MODE") == "init-fails" ? 0 : 1;
}

extern "C" void KESTREL_STDCALL RunKESTRELTask(void*, std::int32_t thread_number) {
  Report("run=" + std::to_string(thread_number) +
         " thread=" + std::to_string(GetCurrentThreadId()));
  if (thread_number == 1) {
    AskTheHost();
    if (Environment("KESTREL_FAKE_TASK_MODE") == "start-fails") {
      // "初始化失败:初始化失败：假的" in GBK
      HostLog(kestrel::kHostLogError,
              "\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC:\xB3\xF5\xCA\xBC\xBB\xAF\xCA\xA7\xB0\xDC"
              "\xA3\xBA\xBC\xD9\xB5\xC4");
      SetEvent(g_stopped);
      return;
    }
    HostLog(kestrel::kHostLogProgress, "\xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB1\xCF");  // 初始化完毕
    if (Environment("KESTREL_FAKE_TASK_MODE") == "configure") ChooseConfigure();
  }
  WaitForSingleObject(g_stopped, INFINITE);
  Report("ended=" + std::to_string(thread_number));
}
