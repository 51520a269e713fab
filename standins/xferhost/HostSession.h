// One run of the host: a host record per task, the windows, InitKESTRELTask
// on the GUI thread for each task, six worker threads per task, the stop of
// every task (menu, window close, SIGINT, SIGTERM, --run-for) and the
// screenshot; it ends when every worker thread has returned. The tasks share
// the one monitor window the library makes.
//
// Thread safety: GUI thread only; the worker threads reach it only through
// the message windows.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostContract.h"
#include "xferhost/HostMessages.h"
#include "xferhost/HostOptions.h"
#include "xferhost/HostWindow.h"
#include "xferhost/StopSignals.h"
#include "xferhost/TaskLibrary.h"
#include "xferhost/WorkerThreads.h"

namespace kestrel::xferhost {

class HostSession {
 public:
  static constexpr int kWorkerThreadCount = 6;

  // Throws std::runtime_error when the host cannot be set up.
  HostSession(QApplication& app, const TaskLibrary& library, HostOptions options);
  ~HostSession();

  // The process's exit code: 0 once every worker thread has returned, 1 when
  // the task could not be initialised.
  int Run();

 private:
  static HostAnswers::Settings AnswerSettings(const HostOptions& options);
  bool InitTasks();
  // The task whose record a host-log line names, nullopt for none of them.
  std::optional<std::size_t> TaskOf(HostWord record) const;
  void StartTimers();
  void OnLog(const HostLogEntry& entry);
  // Sends the stop, with --screenshot-at-stop after the picture.
  void SendStop(const char* reason);
  void SendStopNow(const char* reason);
  void ShowConfiguration();
  void TakeScreenshot();
  // --print-monitor: the tasks' windows once, then the grid whenever it changes.
  void StartPrintingMonitor();
  void PrintMonitorGridIfChanged();

  QApplication& app_;
  const TaskLibrary& library_;
  const HostOptions options_;
  // One per task, at fixed addresses: they live as long as the tasks may use them.
  std::vector<std::unique_ptr<TTaskRecord>> records_;
  HostWindow window_;
  HostMessages messages_;  // after window_, so its windows go first
  StopSignals signals_;
  std::vector<std::unique_ptr<WorkerThreads>> workers_;
  std::atomic<std::size_t> tasks_returned_{0};
  bool start_failed_ = false;  // the task reported "初始化失败:" at level 6
  bool stop_pending_ = false;  // the picture before the stop is under way
  QTimer monitor_look_;        // --print-monitor
  QPointer<QWidget> monitor_;  // the embedded monitor window, the one it reads
  std::string monitor_grid_;   // the grid line printed last
};

}  // namespace kestrel::xferhost
