// One run of the host: the host record, the windows, InitKESTRELTask on the
// GUI thread, the worker threads, the stop (menu, window close, SIGINT,
// SIGTERM, --run-for) and the screenshot; it ends when every worker thread
// has returned.
//
// Thread safety: GUI thread only; the worker threads reach it only through
// the message windows.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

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
  bool InitTask();
  void StartTimers();
  void OnLog(const HostLogEntry& entry);
  void SendStop(const char* reason);
  void ShowConfiguration();
  void TakeScreenshot();

  QApplication& app_;
  const TaskLibrary& library_;
  const HostOptions options_;
  TTaskRecord record_{};  // lives as long as the task may use it
  HostWindow window_;
  HostMessages messages_;  // after window_, so its windows go first
  StopSignals signals_;
  std::unique_ptr<WorkerThreads> workers_;
  bool start_failed_ = false;  // the task reported "初始化失败:" at level 6
};

}  // namespace kestrel::xferhost
