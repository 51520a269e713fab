/*
 * Runs the host from showing its window to the return of the last worker thread. The constructor
 * wires the window, the message windows and the signals to this object; Run initialises every task
 * before it starts a thread, then starts the timers and enters the event loop. Each stop request
 * goes through SendStop, which only asks the tasks to stop. The loop ends later, when the last
 * task's worker callback sends news through HostMessages and that calls exit. Log lines arrive
 * through OnLog, which also notes a failed start for the exit code.
 */
#include "xferhost/HostSession.h"

#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <cstdio>

#include "platform/Gbk.h"
#include "xferhost/MonitorGridReader.h"

namespace kestrel::xferhost {
namespace {

// Notices go to stderr, apart from the log and monitor lines on stdout.
void PrintNotice(const std::string& text) {
  std::fprintf(stderr, "kestrel-xferhost: %s\n", text.c_str());
}

// Rounds to the nearest millisecond: 1.5 gives 1500, 0.0006 gives 1 and 0.0004 gives 0.
int Milliseconds(double seconds) { return static_cast<int>(seconds * 1000.0 + 0.5); }

QString TaskNumbers(const std::vector<HostTask>& tasks) {
  QStringList numbers;
  for (const HostTask& task : tasks) numbers << QString::number(task.task_no);
  return numbers.join(QStringLiteral(", "));
}

}  // namespace

// Members are initialised in the order of their declaration, options_ before window_ and
// messages_, so the title and the answer settings must read options_ and not the parameter, which
// has been moved from. The exit(0) only ends the exec() in Run; the process's exit code is chosen
// there.
HostSession::HostSession(QApplication& app, const TaskLibrary& library, HostOptions options)
    : app_(app),
      library_(library),
      options_(std::move(options)),
      window_(QStringLiteral("kestrel-xferhost - task %1").arg(TaskNumbers(options_.tasks))),
      messages_(AnswerSettings(options_), &window_, &app_,
                {[this](const HostLogEntry& e) { OnLog(e); }, PrintNotice,
                 [] { QCoreApplication::exit(0); }}),
      signals_([this](int signal) { SendStop(signal == SIGINT ? "SIGINT" : "SIGTERM"); }) {
  window_.OnConfigure([this] { ShowConfiguration(); });
  window_.OnStop([this] { SendStop("the window"); });
}

HostSession::~HostSession() = default;

HostAnswers::Settings HostSession::AnswerSettings(const HostOptions& options) {
  HostAnswers::Settings settings;
  // Drops whatever ids a default Settings may hold, so that just the given tasks remain.
  settings.task_ids.clear();
  for (const HostTask& task : options.tasks) settings.task_ids.push_back(task.task_id);
  settings.thread_count = options.threads;
  settings.connection_string = options.connection_string;
  // The process id keeps the block's name apart from other hosts on the machine.
  settings.main_handle =
      options.shared_memory ? static_cast<std::intptr_t>(QCoreApplication::applicationPid()) : 0;
  return settings;
}

int HostSession::Run() {
  window_.show();
  // A failure here returns before any worker thread has been started.
  if (!InitTasks()) return 1;
  // A second initialisation reuses the first one's monitor window.
  window_.EmbedMonitor(reinterpret_cast<QWidget*>(records_.front()->MonitorForm));
  if (options_.print_monitor) StartPrintingMonitor();
  for (const auto& record : records_) {
    workers_.push_back(std::make_unique<WorkerThreads>(
        library_.run(), reinterpret_cast<void*>(record->TaskObject), kWorkerThreadCount, [this] {
          // Counts tasks, not threads. The atomic increment gives each caller its own value, so
          // one caller alone sees the full count: with two tasks the first gets 1 and the second
          // 2. records_ must not change once the workers run, as its size is read here.
          if (++tasks_returned_ == records_.size()) messages_.NotifyWorkersReturned();
        }));
  }
  // The seconds of --run-for and --screenshot-after count from here, after the tasks'
  // initialisation.
  StartTimers();
  app_.exec();
  workers_.clear();  // every thread has returned
  return start_failed_ ? 1 : 0;
}

bool HostSession::InitTasks() {
  for (const HostTask& task : options_.tasks) {
    auto record = std::make_unique<TTaskRecord>();
    record->HostWnd = messages_.host_window();
    record->TaskId = task.task_id;
    record->HostApp = reinterpret_cast<HostWord>(&app_);
    record->TaskNo = task.task_no;
    // Stored before Init, so that a host-log line dispatched during the call already finds its
    // record through TaskOf. The vector may move its pointers as it grows, but the records stay
    // where they are.
    records_.push_back(std::move(record));
    if (!library_.Init(*records_.back(), PrintNotice)) return false;
  }
  return true;
}

// Compares addresses and never reads through the given word, so a value that is no record's
// address simply gives nullopt.
std::optional<std::size_t> HostSession::TaskOf(HostWord record) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (record == reinterpret_cast<HostWord>(records_[i].get())) return i;
  }
  return std::nullopt;
}

void HostSession::StartTimers() {
  if (options_.run_for) {
    // The window is the timer's context: a shot still pending when the window is destroyed is
    // dropped.
    QTimer::singleShot(Milliseconds(*options_.run_for), &window_,
                       [this] { SendStop("--run-for"); });
  }
  // With --screenshot-at-stop the picture belongs to SendStop, so no timer is started for it.
  if (!options_.screenshot.isEmpty() && !options_.screenshot_at_stop) {
    QTimer::singleShot(Milliseconds(options_.screenshot_after), &window_,
                       [this] { TakeScreenshot(); });
  }
}

void HostSession::OnLog(const HostLogEntry& entry) {
  const std::optional<std::size_t> task = TaskOf(entry.record);
  // The line is still shown, only without a task's number in front.
  if (!task) PrintNotice("a host-log line names another host record");
  if (IsStartFailure(entry)) start_failed_ = true;
  const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
  QString text = QString::fromStdString(platform::GbkToUtf8(entry.text));
  // With several tasks each line says whose it is.
  if (records_.size() > 1 && task) {
    text = QStringLiteral("[task %1] ").arg(records_[*task]->TaskNo) + text;
  }
  window_.AddLogLine(time, entry.level, text);
  if (options_.offscreen) {
    QString line = text;
    // Keeps each entry on one line of stdout; the window has already received the text with its
    // breaks.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("%s %d %s\n", time.toUtf8().constData(), entry.level, line.toUtf8().constData());
    // Stdout is buffered in blocks when it goes to a pipe or file; the flush lets a reader see the
    // line at once.
    std::fflush(stdout);
  }
}

void HostSession::SendStop(const char* reason) {
  if (!options_.screenshot_at_stop) return SendStopNow(reason);
  // The flag is never reset, so with --screenshot-at-stop the first request leads to the one
  // picture and stop, and later requests are ignored. Without that option each request sends the
  // message again.
  if (stop_pending_) return;
  stop_pending_ = true;
  // The lambda keeps only the pointer, so the reason must outlive the delay; the callers pass
  // string literals.
  QTimer::singleShot(Milliseconds(kScreenshotBeforeStopSeconds), &window_, [this, reason] {
    TakeScreenshot();
    SendStopNow(reason);
  });
}

void HostSession::SendStopNow(const char* reason) {
  for (const auto& record : records_) {
    // A task without a window cannot be sent a message; the others still get theirs.
    if (record->TaskWnd == 0) continue;
    PrintNotice(std::string("sending the stop message (") + reason + ") to task " +
                std::to_string(record->TaskNo));
    const platform::LResult answer = platform::SendMessage(record->TaskWnd, kMsgStopTask, 0, 0);
    // An unexpected answer is only reported, and the remaining tasks are still told to stop.
    if (answer != kStopTaskAnswer) {
      PrintNotice("the task answered the stop message with " + std::to_string(answer));
    }
  }
}

// The menu configures the first task.
void HostSession::ShowConfiguration() {
  // The window is shown before the records are filled, hence both checks.
  if (records_.empty() || records_.front()->TaskWnd == 0) return;
  platform::SendMessage(records_.front()->TaskWnd, kMsgShowConfig, 0,
                        static_cast<platform::LParam>(messages_.main_window()));
}

void HostSession::StartPrintingMonitor() {
  std::vector<TaskMonitor> monitors;
  for (const auto& record : records_) monitors.push_back({record->TaskNo, record->MonitorForm});
  // A QPointer turns null when the window is destroyed; the reader then gets 0 and returns no
  // rows.
  monitor_ = reinterpret_cast<QWidget*>(records_.front()->MonitorForm);
  std::printf("%s\n", MonitorWindowsLine(monitors).c_str());
  std::fflush(stdout);
  // Prints at once in any case: the remembered line starts empty, and a grid line has at least its
  // "monitor grid:" prefix.
  PrintMonitorGridIfChanged();
  QObject::connect(&monitor_look_, &QTimer::timeout, &window_,
                   [this] { PrintMonitorGridIfChanged(); });
  monitor_look_.start(static_cast<int>(kMonitorGridLookMs));
}

// The embedded window's grid, the first task's window.
void HostSession::PrintMonitorGridIfChanged() {
  std::string line = MonitorGridLine(ReadMonitorGrid(reinterpret_cast<HostWord>(monitor_.data())));
  if (line == monitor_grid_) return;
  monitor_grid_ = std::move(line);
  std::printf("%s\n", monitor_grid_.c_str());
  std::fflush(stdout);
}

void HostSession::TakeScreenshot() {
  // The format is named, so the file is a PNG whatever its extension. A failed save gives a notice
  // and does not hold up a stop that waits for the picture.
  if (window_.grab().save(options_.screenshot, "PNG")) {
    PrintNotice("screenshot saved to " + options_.screenshot.toStdString());
  } else {
    PrintNotice("cannot save the screenshot to " + options_.screenshot.toStdString());
  }
}

}  // namespace kestrel::xferhost
