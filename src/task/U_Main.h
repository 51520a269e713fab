// TRedirectTran: the task controller. It owns the forwarding state that its
// roles share (TTaskState), the task's window that receives the host's stop
// and configuration messages, and the counter of worker threads inside a
// role; it runs the start-up sequence on thread 1, turns each of the host's
// worker threads into one role and, when thread 1 leaves, waits for the
// roles and releases what is still queued.
//
// Between runs the controller is at rest: it has no thread of its own (the
// task log is written by its callers) and no connection (the messaging
// objects are released, the pooled query's database connection is closed).
// It comes to rest when it is built and whenever the last Run of a run
// returns, on that worker thread; the first Run of the next run starts the
// log's writer thread again, and start-up makes the messaging objects anew.
// So freeing a controller at rest only frees memory and closes files, which
// the library may do while the system unloads it.
//
// Thread safety: construction, destruction and the window's messages belong
// to the thread that calls InitKESTRELTask (the host's window thread); Run
// is called once per worker thread, at the same time. The flags of TTaskState
// are atomics polled by every role. HostRecord, Roles and Resources are set
// before any Run and only read afterwards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbf/ExchangeFolderClaim.h"
#include "forward/TaskState.h"
#include "host/HostContract.h"
#include "host/ztTranCommon.h"
#include "platform/Messages.h"
#include "platform/Mutex.h"

namespace kestrel {

class TAnswerSender;
class TResourceManager;

// The role each worker thread runs; the controller starts with the real roles,
// and a test may put its own in their place before the first Run.
struct TTaskRoles {
  using Role = std::function<void(TTaskState& task, int thread_no)>;
  static constexpr int kWorkerRoleCount = 5;  // threads 2 to 6

  Role RequestWriter;                              // thread 1, after start-up
  std::array<Role, kWorkerRoleCount> WorkerRoles;  // threads 2 to 6

  static TTaskRoles Real();
};

class TRedirectTran : public TTaskState {
 public:
  // Builds the log, the connection and the window for the task of `record`.
  // Raises what the log or the connection raises (a missing messaging library).
  // The window belongs to the calling thread.
  explicit TRedirectTran(TTaskRecord* record);
  // REQUIRES: at rest (every Run has returned). The window is destroyed
  // when the calling thread owns it.
  ~TRedirectTran();
  TRedirectTran(const TRedirectTran&) = delete;
  TRedirectTran& operator=(const TRedirectTran&) = delete;

  // The body of RunKESTRELTask for thread `thread_no`; returns when its role
  // has ended. Never raises.
  void Run(int thread_no);

  // Start-up (thread 1): settings, the claim of the exchange folders, AR
  // connection, business date, request file, reference data. Raises TTaskError "初始化失败：" + the
  // reason.
  void StartTask();
  // Start-up, once the request file is there: intake refuses the sender ids
  // whose request records the client has not executed yet.
  void LearnStaleSenders();
  // Start-up, before any request is written: AnswerAtStart and TargetAtStart.
  void NoteReplyFilesAtStart();
  // Thread 1 after it has set Stopped and WriterEnded: waits for the roles
  // of the other threads, closes the connection and releases every request,
  // reply and answer still held. Never raises.
  void StopTask();

  platform::WindowHandle Window() const { return window_; }
  // No Run is in progress.
  bool AtRest();

  TTaskRecord* HostRecord = nullptr;  // not owned
  TCountOfThread ThreadCounter;       // threads 2 to 6 inside their role
  TCountOfThread StartWaiters;        // threads 2 and up waiting for the start-up
  // Thread 1 has cleared the flags of this run; false again at rest.
  std::atomic<bool> RunFlagsCleared{false};
  TTaskRoles Roles = TTaskRoles::Real();
  // The connection pool of the business date (the process's own by default).
  TResourceManager* Resources;
  // Keeps the monitor's statistics alive while Monitor points at them.
  std::shared_ptr<TMonitorStats> MonitorStats;

 private:
  platform::LResult OnWindowMessage(unsigned message, platform::WParam wparam,
                                    platform::LParam lparam);
  void ShowConfiguration(platform::LParam owner_window);
  void RunRequestThread(int thread_no);
  void RunWorkerThread(int thread_no);
  // Start-up failed: every request already received, and every one that
  // comes before the connection closes, is answered as not forwarded.
  void AnswerRequestsOfFailedStart();
  // The stop, once the roles have ended and while the connection lives:
  // what intake took in and the writer did not write is answered as not
  // forwarded, and the answers that were ready are sent, round after round
  // until intake has added nothing more.
  void AnswerRequestsOfStop(TAnswerSender& sender);
  // The stop, once the connection is closed: what intake took in after the
  // last round goes with the connection, each answer counted as not sent.
  void AnswerRequestsAfterTheClose(TAnswerSender& sender);
  // The messaging objects of one run, with the receive handler.
  std::unique_ptr<TQ7Comm> NewComm();
  // Counts a Run in and out; the first wakes the controller, the last puts
  // it to rest.
  void EnterRun();
  void LeaveRun();
  void Rest();

  // Thread 1's: taken at start-up, given back when the run stops.
  TExchangeFolderClaim folder_claim_;
  platform::WindowHandle window_ = 0;
  // The configuration dialog is up (its modal loop runs this window's
  // messages). The window's thread alone uses it.
  bool showing_configuration_ = false;
  Mutex runs_lock_;
  int runs_ = 0;  // guarded by runs_lock_
};

// Releases every request on RequestQueue and AnswerQueue and every request
// WaitingList still indexes (each once, also when it is in two of them),
// then every reply on ReplyQueue, leaving all four empty. REQUIRES: no role
// and no receive handler runs.
void ReleaseHeldItems(TTaskState& task);

}  // namespace kestrel
