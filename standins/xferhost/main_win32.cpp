// kestrel-xferhost.exe: the native Windows host. It loads the task library
// (kestrel.dll beside it), calls InitKESTRELTask on its window thread with
// the host record, answers 0x4D0, 0x533 (with the connection string in
// shared memory) and 0x4CE, prints every host-log line with its level as
// UTF-8 on stdout, runs RunKESTRELTask on six worker threads and sends the
// stop on the menu, on closing the window, on Ctrl+C and after --run-for.
// It embeds the task's monitor window above its log (on its own with
// --monitor-standalone) and saves a PNG of its window with --screenshot.
// With --task more than once it initialises the library for each task, with
// a host record of its own, and runs six worker threads for each; the tasks
// share the library's one monitor window, and the stop goes to every task.
// Once every worker thread has returned it frees the task library on its
// window thread, before its own windows go (the library destroys the windows
// of that thread, among them the embedded monitor window). With --cycles it
// loads, runs, stops and unloads the task that many times and prints the
// process's handles, private bytes and threads after each unload; with
// --keep-threads its worker threads stay in a pool from one load to the
// next, as a host with a thread pool keeps them. It exits 0
// once every worker thread has returned, 1 when the task could not be loaded
// or initialised or its start-up failed (in any cycle), 2 for bad options, as
// the Linux host does.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "platform/Process.h"
#include "platform/WideText.h"
#include "ui/WindowPicture.h"
#include "xferhost/HostAnswers.h"
#include "xferhost/HostCommandLine.h"
#include "xferhost/MonitorGridReader.h"
#include "xferhost/ProcessFigures.h"
#include "xferhost/TaskLibrary.h"
#include "xferhost/Win32HostWindow.h"
#include "xferhost/WorkerPool.h"
#include "xferhost/WorkerThreads.h"

namespace kestrel::xferhost {
namespace {

constexpr int kWorkerThreadCount = 6;

std::string TaskNumbers(const std::vector<HostTask>& tasks) {
  std::string numbers;
  for (const HostTask& task : tasks) {
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(task.task_no);
  }
  return numbers;
}

void PrintNotice(const std::string& text) {
  std::fprintf(stderr, "kestrel-xferhost: %s\n", text.c_str());
  std::fflush(stderr);
}

std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(platform::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string TimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  return text;
}

// Ctrl+C and Ctrl+Break arrive on a thread of the console's; the window
// thread sends the stop.
std::atomic<Win32HostWindow*> g_console_target{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (Win32HostWindow* window = g_console_target.load()) window->PostStop("Ctrl+C");
  return TRUE;
}

class Session {
 public:
  // Loads the task library; throws std::runtime_error when it cannot.
  // `pool`, when given, runs the worker threads (six for each task).
  Session(HostCommandLine options, WorkerPool* pool)
      : options_(std::move(options)),
        pool_(pool),
        answers_(
            AnswerSettings(options_), [this](const HostLogEntry& e) { OnLog(e); }, PrintNotice),
        window_("kestrel-xferhost - task " + TaskNumbers(options_.tasks), !options_.headless,
                {[this](unsigned m, platform::WParam w, platform::LParam l) {
                   return m == kMsgHostLog || m == kMsgThreadCount
                              ? answers_.HostWindowMessage(m, w, l)
                              : answers_.MainWindowMessage(m, w, l);
                 },
                 [this] { ShowConfiguration(); }, [this](const char* why) { SendStop(why); }}),
        library_(options_.library) {}

  int Run() {
    if (!InitTasks()) return 1;
    ShowMonitor();
    if (options_.print_monitor) StartPrintingMonitor();
    for (const auto& record : records_) {
      auto* task_object = reinterpret_cast<void*>(record->TaskObject);
      auto returned = [this] {
        if (++tasks_returned_ == records_.size()) window_.PostWorkersReturned();
      };
      const int first = static_cast<int>(workers_.size()) * kWorkerThreadCount;
      workers_.push_back(
          pool_ != nullptr
              ? std::make_unique<WorkerThreads>(*pool_, first, library_.run(), task_object,
                                                kWorkerThreadCount, std::move(returned))
              : std::make_unique<WorkerThreads>(library_.run(), task_object, kWorkerThreadCount,
                                                std::move(returned)));
    }
    if (options_.run_for) window_.StopAfter(*options_.run_for);
    g_console_target.store(&window_);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    window_.Run();
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    g_console_target.store(nullptr);
    workers_.clear();  // every thread has returned
    return start_failed_ ? 1 : 0;
  }

 private:
  static HostAnswers::Settings AnswerSettings(const HostCommandLine& options) {
    HostAnswers::Settings settings;
    settings.task_ids.clear();
    for (const HostTask& task : options.tasks) settings.task_ids.push_back(task.task_id);
    settings.thread_count = options.threads;
    settings.connection_string = options.connection_string;
    // The process id keeps the block's name apart from other hosts on the machine.
    settings.main_handle =
        options.shared_memory ? static_cast<std::intptr_t>(GetCurrentProcessId()) : 0;
    return settings;
  }

  bool InitTasks() {
    for (const HostTask& task : options_.tasks) {
      auto record = std::make_unique<TTaskRecord>();
      record->HostWnd = window_.handle();
      record->TaskId = task.task_id;
      // The class library's application object: to the task an opaque value.
      record->HostApp = reinterpret_cast<HostWord>(&application_);
      record->TaskNo = task.task_no;
      records_.push_back(std::move(record));
      if (!library_.Init(*records_.back(), PrintNotice)) return false;
    }
    return true;
  }

  // The task's monitor window (a second initialisation reuses the first's):
  // inside the host window, or on its own.
  void ShowMonitor() {
    const HostWord monitor_form = records_.front()->MonitorForm;
    if (monitor_form != 0) {
      const auto monitor = static_cast<platform::WindowHandle>(monitor_form);
      if (options_.monitor_standalone) {
        ShowWindow(reinterpret_cast<HWND>(monitor), SW_SHOWNOACTIVATE);
      } else {
        window_.EmbedMonitor(monitor);
      }
    }
    if (options_.screenshot.empty() || options_.screenshot_at_stop) return;
    window_.After(options_.screenshot_after, [this] { SaveScreenshot(); });
  }

  // --print-monitor: the tasks' windows once, then the grid of the shown
  // window (the first task's) whenever it changes.
  void StartPrintingMonitor() {
    std::vector<TaskMonitor> monitors;
    for (const auto& record : records_) monitors.push_back({record->TaskNo, record->MonitorForm});
    PrintLine(MonitorWindowsLine(monitors));
    PrintMonitorGridIfChanged();
    window_.Every(kMonitorGridLookMs, [this] { PrintMonitorGridIfChanged(); });
  }

  void PrintMonitorGridIfChanged() {
    std::string line = MonitorGridLine(ReadMonitorGrid(records_.front()->MonitorForm));
    if (line == monitor_grid_) return;
    monitor_grid_ = std::move(line);
    PrintLine(monitor_grid_);
  }

  static void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Once: --screenshot-after seconds after the start, or before the stop.
  void SaveScreenshot() {
    if (options_.screenshot.empty() || screenshot_taken_) return;
    screenshot_taken_ = true;
    std::string error;
    const HostWord monitor_form = records_.front()->MonitorForm;
    const HWND shown = options_.monitor_standalone && monitor_form != 0
                           ? reinterpret_cast<HWND>(monitor_form)
                           : reinterpret_cast<HWND>(window_.handle());
    if (win32::SaveWindowPng(shown, platform::Utf8ToGbk(options_.screenshot), error)) {
      PrintNotice("screenshot saved to " + options_.screenshot);
    } else {
      PrintNotice("cannot save the screenshot to " + options_.screenshot + ": " + error);
    }
  }

  void OnLog(const HostLogEntry& entry) {
    if (IsStartFailure(entry)) start_failed_ = true;
    const TTaskRecord* task = nullptr;
    for (const auto& record : records_) {
      if (entry.record == reinterpret_cast<HostWord>(record.get())) task = record.get();
    }
    if (task == nullptr) PrintNotice("a host-log line names another host record");
    std::string text = platform::GbkToUtf8(entry.text);
    // With several tasks each line says whose it is.
    if (records_.size() > 1 && task != nullptr) {
      text = "[task " + std::to_string(task->TaskNo) + "] " + text;
    }
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    const std::string line = TimeNow() + " " + std::to_string(entry.level) + " " + text;
    PrintLine(line);
    window_.AddLogLine(line);
  }

  // Sends the stop, with --screenshot-at-stop after the picture.
  void SendStop(const char* reason) {
    if (!options_.screenshot_at_stop) return SendStopNow(reason);
    if (stop_pending_) return;
    stop_pending_ = true;
    window_.After(kScreenshotBeforeStopSeconds, [this, reason] {
      SaveScreenshot();
      SendStopNow(reason);
    });
  }

  void SendStopNow(const char* reason) {
    for (const auto& record : records_) {
      if (record->TaskWnd == 0) continue;
      PrintNotice(std::string("sending the stop message (") + reason + ") to task " +
                  std::to_string(record->TaskNo));
      const LRESULT answer =
          SendMessageW(reinterpret_cast<HWND>(record->TaskWnd), kMsgStopTask, 0, 0);
      if (answer != kStopTaskAnswer) {
        PrintNotice("the task answered the stop message with " + std::to_string(answer));
      }
    }
  }

  // The menu configures the first task.
  void ShowConfiguration() {
    if (records_.empty() || records_.front()->TaskWnd == 0) return;
    SendMessageW(reinterpret_cast<HWND>(records_.front()->TaskWnd), kMsgShowConfig, 0,
                 static_cast<LPARAM>(window_.handle()));
  }

  const HostCommandLine options_;
  WorkerPool* const pool_;
  int application_ = 0;  // its address stands for the application object
  // One per task, at fixed addresses: they live as long as the tasks may use them.
  std::vector<std::unique_ptr<TTaskRecord>> records_;
  HostAnswers answers_;
  Win32HostWindow window_;
  // After the window, so that it is freed first, on this thread, while the
  // windows it put into the host's are still there.
  TaskLibrary library_;
  std::vector<std::unique_ptr<WorkerThreads>> workers_;
  std::atomic<std::size_t> tasks_returned_{0};
  bool start_failed_ = false;
  bool screenshot_taken_ = false;
  bool stop_pending_ = false;  // the picture before the stop is under way
  std::string monitor_grid_;   // --print-monitor: the grid line printed last
};

void PrintFigures(int cycle, int cycles, const ProcessFigures& before, const HostCommandLine& o) {
  const ProcessFigures now = MeasureProcess();
  PrintNotice("after cycle " + std::to_string(cycle) + " of " + std::to_string(cycles) + ": " +
              std::to_string(now.handles) + " handles, " + std::to_string(now.private_bytes) +
              " private bytes, " + std::to_string(now.threads) +
              " threads (before the first load: " + std::to_string(before.handles) + " handles, " +
              std::to_string(before.private_bytes) + " private bytes, " +
              std::to_string(before.threads) + " threads), task library " +
              (ModuleLoaded(o.library) ? "still loaded" : "unloaded"));
}

// Each session loads, runs and unloads the task; the worst exit code wins.
int RunCycles(const HostCommandLine& options) {
  // The host's class library keeps these loaded (its database components,
  // its dialogs); the task library's unload then leaves them too, and the
  // figures show what the task holds.
  for (const wchar_t* system_library : {L"odbc32.dll", L"ole32.dll", L"comdlg32.dll"})
    LoadLibraryW(system_library);
  // Kept threads are the host's: there before the first load, and after each unload.
  std::optional<WorkerPool> pool;
  if (options.keep_threads) {
    pool.emplace(kWorkerThreadCount * static_cast<int>(options.tasks.size()));
  }
  const ProcessFigures before = MeasureProcess();
  int exit_code = 0;
  for (int cycle = 1; cycle <= options.cycles; ++cycle) {
    {
      Session session(options, pool ? &*pool : nullptr);
      exit_code = std::max(exit_code, session.Run());
    }
    if (options.cycles > 1) PrintFigures(cycle, options.cycles, before, options);
  }
  std::fflush(nullptr);
  return exit_code;
}

}  // namespace
}  // namespace kestrel::xferhost

int main() {
  using namespace kestrel::xferhost;
  SetConsoleOutputCP(CP_UTF8);
  // Lines end in "\n" alone, as the Linux host's do, for whoever reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  const ParsedCommandLine parsed =
      ParseHostCommandLine(Arguments(), kestrel::platform::HostExecutableDir() + "kestrel.dll");
  if (!parsed.options) {
    std::fputs(parsed.output.c_str(), parsed.output_is_error ? stderr : stdout);
    return parsed.exit_code;
  }
  try {
    return RunCycles(*parsed.options);
  } catch (const std::exception& e) {
    PrintNotice(kestrel::platform::GbkToUtf8(e.what()));
    return 1;
  }
}
