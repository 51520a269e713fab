// The controller's construction, destruction and window messages.
#include "task/U_Main.h"

#include <string>

#include "db/HostRecord.h"
#include "db/U_ResourceManager.h"
#include "forward/AnswerSender.h"
#include "forward/ReplyMatching.h"
#include "forward/ReplyReaders.h"
#include "forward/RequestIntake.h"
#include "forward/RequestWriter.h"
#include "forward/StateMonitor.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Mutex.h"
#include "platform/Process.h"
#include "task/HostLog.h"
#include "task/TaskError.h"
#include "task/TaskUiHooks.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

constexpr double kTaskLogSizeLimitMB = 100.0;
constexpr int kDefaultLogLevel = 5;

std::string TaskLogDir(std::int32_t task_no) {
  return platform::HostExecutableDir() + "Logs" + platform::kPathSeparator + "KESTRELLog_" +
         std::to_string(task_no);
}

}  // namespace

TTaskRoles TTaskRoles::Real() {
  TTaskRoles roles;
  roles.RequestWriter = startDoRequest;
  roles.WorkerRoles = {startDoResponse, StateMonitor, MatchReplies, AnswerFileReader,
                       TargetFileReader};
  return roles;
}

TRedirectTran::TRedirectTran(TTaskRecord* record)
    : HostRecord(record), Resources(&ResourceManager()) {
  Started = false;
  TaskNo = static_cast<std::int32_t>(TaskNumberOf(*record));
  HostLogSink = [this](int level, const std::string& text) {
    SendHostLog(HostRecord, level, text);
  };

  const std::string log_dir = TaskLogDir(TaskNo);
  if (!platform::DirectoryExists(log_dir)) platform::ForceDirectories(log_dir);
  // At rest until the first Run: no writer thread yet.
  Log = std::make_unique<TZtWriteLog>("KESTREL", log_dir, kTaskLogSizeLimitMB, false);
  Log->ReadLogLevel("LogLevel", kDefaultLogLevel);
  // So that every run's log says which build wrote it (the version is CMake's).
  Log->WriteLog("Kestrel " KESTREL_VERSION, "COM");

  // The host's PATH is no place to load a library from (anyone who can
  // write to one of its folders would run code inside the host).
  if (const std::string& folder = TuxedoClientOnPathOnly(); !folder.empty()) {
    HostLog(kHostLogProgress, GBK("Tuxedo客户端wtuxws32.dll只在PATH的文件夹[") + folder +
                                  GBK("]中,未加载:要使用它,请把它复制到[") +
                                  platform::HostExecutableDir() + "]");
  }

  // Made here so that a missing messaging library fails the initialisation;
  // start-up makes them anew for each run.
  NewComm().reset();

  window_ = platform::CreateMessageWindow(
      [this](unsigned message, platform::WParam wparam, platform::LParam lparam) {
        return OnWindowMessage(message, wparam, lparam);
      });
}

std::unique_ptr<TQ7Comm> TRedirectTran::NewComm() {
  auto comm = std::make_unique<TQ7Comm>(TaskNo, 15, false);
  comm->OnRawReceive = [this](std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                              const void* data, std::int32_t length) {
    OnQueryReceive(*this, func_no, branch_no, sender_id, data, length);
  };
  return comm;
}

void TRedirectTran::EnterRun() {
  MutexLock lock(runs_lock_);
  if (runs_++ == 0) Log->StartWriterThread();
}

void TRedirectTran::LeaveRun() {
  MutexLock lock(runs_lock_);
  if (--runs_ == 0) Rest();
}

bool TRedirectTran::AtRest() {
  MutexLock lock(runs_lock_);
  return runs_ == 0;
}

void TRedirectTran::Rest() {
  RunFlagsCleared = false;
  if (Comm) {
    try {
      Comm->Disconnect();
    } catch (...) {
      Log->WriteLog("Disconnect:" + CurrentErrorMessage(), "error");
    }
    Comm.reset();
  }
  Resources->CloseConnections();
  Log->StopWriterThread();
}

TRedirectTran::~TRedirectTran() {
  // The connection goes first so that no receive handler adds a request
  // while the rest is released.
  Comm.reset();
  ReleaseHeldItems(*this);
  Log.reset();
  platform::DestroyMessageWindow(window_);
}

platform::LResult TRedirectTran::OnWindowMessage(unsigned message, platform::WParam wparam,
                                                 platform::LParam lparam) {
  if (message == kMsgStopTask) {
    Stopped = true;
    WakeRoles();
    return kStopTaskAnswer;
  }
  if (message == kMsgShowConfig) {
    if (wparam != kShowConfigSecondStage) {
      // The host's call returns at once; the dialog runs from this window's
      // own message loop.
      platform::PostMessage(window_, kMsgShowConfig, kShowConfigSecondStage, lparam);
      return 1;
    }
    ShowConfiguration(lparam);
  }
  return 0;
}

void TRedirectTran::ShowConfiguration(platform::LParam owner_window) {
  // One dialog at a time: a request that comes while one is open would put a
  // second one over it, and the one closed last would store its values over
  // the other's.
  if (showing_configuration_) return;
  showing_configuration_ = true;
  const auto owner = static_cast<platform::WindowHandle>(owner_window);
  const bool has_owner = owner_window > 1;
  if (has_owner) platform::EnableWindow(owner, false);
  try {
    if (const auto& show = TaskUiHooks().ShowConfigureDialog)
      show(HostRecord, has_owner ? owner : 0);
  } catch (...) {
    // A posted message has no caller to take the error: it goes to the task log.
    Log->WriteLog("ShowConfigureDialog:" + CurrentErrorMessage(), "error");
  }
  if (has_owner) platform::EnableWindow(owner, true);
  showing_configuration_ = false;
}

}  // namespace kestrel
