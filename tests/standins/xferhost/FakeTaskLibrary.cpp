// A task library for the host's tests. It writes what the host gives it to
// the report file named by KESTREL_FAKE_TASK_REPORT (one "key=value" line per
// fact, in the order they happen), asks the host what the real task asks,
// sends host-log lines from its threads and returns when the host sends the
// stop message. KESTREL_FAKE_TASK_INIT=throw makes InitKESTRELTask raise.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/HostContract.h"
#include "platform/Gbk.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/SharedMemory.h"

namespace {

using namespace kestrel;

// The host calls InitKESTRELTask, which fills in the record it was given and builds the FakeTask
// that the rest shares through g_task, and then RunKESTRELTask on its own threads. Each of those
// logs its start, number 1 also puts the task's questions to the host, and then they sleep on a
// condition variable. The stop message reaches TaskWindow, which sets the flag they wait for, and
// they log their exit and return. Init has to finish first, since the threads and the window
// procedure work on g_task.
std::mutex g_report_mu;

void Report(const std::string& line) {
  static const auto path = platform::GetEnvironmentVariable("KESTREL_FAKE_TASK_REPORT");
  if (!path) return;
  std::lock_guard<std::mutex> lock(g_report_mu);
  // The temporary stream closes at the semicolon, still under the lock, so lines of different
  // threads don't mix and each is written out before the caller goes on.
  std::ofstream(*path, std::ios::app) << line << '\n';
}

std::string Flag(bool value) { return value ? "1" : "0"; }

std::string ThreadTag() {
  return std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
}

struct FakeTask {
  TTaskRecord* record = nullptr;
  platform::WindowHandle window = 0;
  // Turns null when the widget is deleted elsewhere, so the delete at application end then does
  // nothing.
  QPointer<QWidget> monitor;
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;    // guarded by mu
  bool init_done = false;  // guarded by mu
  ~FakeTask() { platform::DestroyMessageWindow(window); }
};

std::unique_ptr<FakeTask> g_task;

void HostLog(int level, const std::string& gbk) {
  // Words past the three set below stay zero. The block dies when this function returns, so the
  // host has to use it while it handles the message.
  std::vector<unsigned char> block(kHostLogBlockSize, 0);
  auto* words = reinterpret_cast<THostLogBlock*>(block.data());
  words->Record = reinterpret_cast<HostWord>(g_task->record);
  words->Level = static_cast<HostWord>(level);
  words->Text = reinterpret_cast<HostWord>(gbk.c_str());
  platform::SendMessage(g_task->record->HostWnd, kMsgHostLog,
                        reinterpret_cast<platform::WParam>(block.data()), 1);
}

// What the real task does once at start-up: thread count, then the connection
// string through shared memory and through the message.
void AskTheHost() {
  const TTaskRecord& record = *g_task->record;
  Report("thread_count=" +
         std::to_string(platform::SendMessage(record.HostWnd, kMsgThreadCount, record.TaskId, 1)));
  const platform::WindowHandle main =
      platform::GetApplicationMainWindow(reinterpret_cast<void*>(record.HostApp));
  const platform::LResult handle = platform::SendMessage(main, kMsgMainHandle, 0, 0);
  Report("main_handle=" + std::to_string(handle));
  // Zero means the host offers no shared memory, and neither line is reported. Any other handle
  // completes the mapping's name: 1234 gives OraConnectionStringShareMem1234.
  if (handle != 0) {
    platform::SharedMemory memory;
    const char* view = nullptr;
    if (memory.OpenMapping("OraConnectionStringShareMem" + std::to_string(handle))) {
      view = static_cast<const char*>(memory.MapView(2049));
    }
    // strnlen keeps the read inside the 2049 mapped bytes even if they hold no zero byte, and the
    // string is copied while the mapping object is still in scope.
    Report(view ? "shared_memory=" + std::string(view, strnlen(view, 2049))
                : "shared_memory_missing");
  }
  std::vector<char> buffer(kConnectionStringBufferSize, '\0');
  TConnectionStringRequest request{0, buffer.size(), reinterpret_cast<HostWord>(buffer.data())};
  platform::SendMessage(main, kMsgConnectionString, 0,
                        reinterpret_cast<platform::LParam>(&request));
  Report("message=" + std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
}

platform::LResult TaskWindow(unsigned message, platform::WParam, platform::LParam lparam) {
  if (message == kMsgStopTask) {
    Report("stop");
    // Setting the flag under the lock keeps a thread that has just checked it and is about to
    // sleep from missing the wake-up.
    std::lock_guard<std::mutex> lock(g_task->mu);
    g_task->stopped = true;
    g_task->cv.notify_all();
    return kStopTaskAnswer;
  }
  if (message == kMsgShowConfig) {
    Report("configure lparam=" + std::to_string(lparam));
    return 1;
  }
  return 0;
}

// The main window named by the application object carries the Qt window and
// lets the task disable it, as the configuration dialog does.
void ReportMainWindow(void* application) {
  const platform::WindowHandle main = platform::GetApplicationMainWindow(application);
  auto* widget = static_cast<QWidget*>(platform::GetWindowUserData(main));
  bool hook_works = false;
  if (widget != nullptr) {
    platform::EnableWindow(main, false);
    const bool disabled = !widget->isEnabled();
    platform::EnableWindow(main, true);
    // True only if the widget followed both calls, off and then on again.
    hook_works = disabled && widget->isEnabled();
  }
  Report("main_window_widget=" + Flag(widget != nullptr && widget->isWindow()) +
         " enable_hook=" + Flag(hook_works));
}

QWidget* MakeMonitor() {
  auto* monitor = new QWidget;
  monitor->setWindowTitle(QStringLiteral("鹰隼监控窗口"));
  auto* layout = new QVBoxLayout(monitor);
  layout->addWidget(new QLabel(QStringLiteral("营业部统计 — 假任务的监控窗口")));
  // The task owns its monitor; it goes when the application ends.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                   [] { delete g_task->monitor.data(); });
  return monitor;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t InitKESTRELTask(
    TTaskRecord* record) {
  const bool gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
  const bool app_is_qapp =
      reinterpret_cast<QObject*>(record->HostApp) == QCoreApplication::instance();
  Report("init gui_thread=" + Flag(gui_thread) + " app=" + Flag(app_is_qapp) + " host_wnd=" +
         Flag(platform::IsWindow(record->HostWnd)) + " task_id=" + std::to_string(record->TaskId) +
         " task_no=" + std::to_string(record->TaskNo) + " thread=" + ThreadTag());
  ReportMainWindow(reinterpret_cast<void*>(record->HostApp));
  // Raised before g_task is made, so a failed start creates no message window or monitor, while
  // the init and main-window lines are already in the report.
  if (platform::GetEnvironmentVariable("KESTREL_FAKE_TASK_INIT") == "throw") {
    throw std::runtime_error(platform::Utf8ToGbk("假任务初始化失败"));
  }
  g_task = std::make_unique<FakeTask>();
  g_task->record = record;
  g_task->window = platform::CreateMessageWindow(TaskWindow);
  g_task->monitor = MakeMonitor();
  record->MonitorForm = reinterpret_cast<HostWord>(g_task->monitor.data());
  record->TaskObject = reinterpret_cast<HostWord>(g_task.get());
  record->TaskWnd = g_task->window;
  // Set last, so init_done=1 in a run line shows that the thread began after the set-up above.
  std::lock_guard<std::mutex> lock(g_task->mu);
  g_task->init_done = true;
  return 1;
}

extern "C" __attribute__((visibility("default"))) void RunKESTRELTask(void* task_object,
                                                                      std::int32_t n) {
  FakeTask* task = static_cast<FakeTask*>(task_object);
  {
    std::lock_guard<std::mutex> lock(task->mu);
    Report("run=" + std::to_string(n) + " init_done=" + Flag(task->init_done) +
           " object=" + Flag(task == g_task.get()) + " thread=" + ThreadTag());
  }
  HostLog(kHostLogProgress, platform::Utf8ToGbk("[" + std::to_string(n) + "]号线程开始运行"));
  // One thread asks, so each answer stands in the report once; Rest in the tests counts on a
  // single line.
  if (n == 1) {
    AskTheHost();
    HostLog(kHostLogError, platform::Utf8ToGbk("[1]号线程报告一个错误"));
  }
  {
    std::unique_lock<std::mutex> lock(task->mu);
    // The predicate covers spurious wake-ups and a stop that came before this thread got here: the
    // flag stays true and the wait returns at once.
    task->cv.wait(lock, [&] { return task->stopped; });
  }
  // Sent after the stop, so the host must go on answering its window until the threads have
  // returned.
  HostLog(kHostLogProgress, platform::Utf8ToGbk("[" + std::to_string(n) + "]号线程已退出..."));
  Report("return=" + std::to_string(n));
}
