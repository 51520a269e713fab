/*
 * Ties one run together: the constructor hooks the window, the message windows and the signal pipe
 * to callbacks on the session, and Run then initialises the task, embeds its monitor, starts the
 * workers and enters the Qt event loop. Stop requests meet in SendStop, which only sends the task
 * a message; the loop is left through the exit callback given to messages_. record_ joins the
 * steps: InitTask fills the host's fields, and the later steps read the task's fields from it.
 */
#include "xferhost/HostSession.h"

#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <cstdio>

#include "platform/Gbk.h"

namespace kestrel::xferhost {
namespace {

void PrintNotice(const std::string& text) {
  std::fprintf(stderr, "kestrel-xferhost: %s\n", text.c_str());
}

// Rounds to the nearest millisecond for non-negative input: 0.0126 s gives 12.6 + 0.5 = 13.1, cut
// to 13.
int Milliseconds(double seconds) { return static_cast<int>(seconds * 1000.0 + 0.5); }

}  // namespace

// Members are built in declaration order, so options_ is ready when window_ and messages_ read it;
// the parameter `options` has been moved from by then.
HostSession::HostSession(QApplication& app, const TaskLibrary& library, HostOptions options)
    : app_(app),
      library_(library),
      options_(std::move(options)),
      window_(QStringLiteral("kestrel-xferhost - task %1").arg(options_.task_no)),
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
  settings.task_id = options.task_id;
  settings.thread_count = options.threads;
  settings.connection_string = options.connection_string;
  // The process id keeps the block's name apart from other hosts on the machine.
  settings.main_handle =
      options.shared_memory ? static_cast<std::intptr_t>(QCoreApplication::applicationPid()) : 0;
  return settings;
}

int HostSession::Run() {
  window_.show();
  if (!InitTask()) return 1;
  window_.EmbedMonitor(reinterpret_cast<QWidget*>(record_.MonitorForm));
  workers_ = std::make_unique<WorkerThreads>(
      library_.run(), reinterpret_cast<void*>(record_.TaskObject), kWorkerThreadCount,
      [this] { messages_.NotifyWorkersReturned(); });
  // The delays count from here, after the task's initialisation, and the timers fire only once
  // events are dispatched.
  StartTimers();
  app_.exec();
  workers_.reset();  // every thread has returned
  // A task can return 1 from its initialisation and still log a start failure later; OnLog
  // remembers that, and it decides the exit code.
  return start_failed_ ? 1 : 0;
}

bool HostSession::InitTask() {
  record_.HostWnd = messages_.host_window();
  record_.TaskId = options_.task_id;
  record_.HostApp = reinterpret_cast<HostWord>(&app_);
  record_.TaskNo = options_.task_no;
  return library_.Init(record_, PrintNotice);
}

void HostSession::StartTimers() {
  if (options_.run_for) {
    QTimer::singleShot(Milliseconds(*options_.run_for), &window_,
                       [this] { SendStop("--run-for"); });
  }
  if (!options_.screenshot.isEmpty()) {
    QTimer::singleShot(Milliseconds(options_.screenshot_after), &window_,
                       [this] { TakeScreenshot(); });
  }
}

void HostSession::OnLog(const HostLogEntry& entry) {
  if (entry.record != reinterpret_cast<HostWord>(&record_)) {
    PrintNotice("a host-log line names another host record");
  }
  if (IsStartFailure(entry)) start_failed_ = true;
  const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
  const QString text = QString::fromStdString(platform::GbkToUtf8(entry.text));
  window_.AddLogLine(time, entry.level, text);
  if (options_.offscreen) {
    // Line breaks become spaces so that each entry stays one line on stdout; the window gets the
    // text unchanged.
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("%s %d %s\n", time.toUtf8().constData(), entry.level, line.toUtf8().constData());
    std::fflush(stdout);
  }
}

void HostSession::SendStop(const char* reason) {
  // No window yet, or a task that gave none: the request is dropped without a notice.
  if (record_.TaskWnd == 0) return;
  PrintNotice(std::string("sending the stop message (") + reason + ")");
  const platform::LResult answer = platform::SendMessage(record_.TaskWnd, kMsgStopTask, 0, 0);
  if (answer != kStopTaskAnswer) {
    PrintNotice("the task answered the stop message with " + std::to_string(answer));
  }
}

void HostSession::ShowConfiguration() {
  if (record_.TaskWnd == 0) return;
  platform::SendMessage(record_.TaskWnd, kMsgShowConfig, 0,
                        static_cast<platform::LParam>(messages_.main_window()));
}

void HostSession::TakeScreenshot() {
  if (window_.grab().save(options_.screenshot, "PNG")) {
    PrintNotice("screenshot saved to " + options_.screenshot.toStdString());
  } else {
    PrintNotice("cannot save the screenshot to " + options_.screenshot.toStdString());
  }
}

}  // namespace kestrel::xferhost
