// The body of RunKESTRELTask: thread 1 starts the task and runs the request
// writer, threads 2 to 6 wait for the start and run their roles.
#include <string>

#include "forward/ErrorAnswer.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "task/TaskError.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

constexpr int kRequestThread = 1;
constexpr int kLastRoleThread = 6;
// Threads 2 and up give thread 1 this long to clear the last run's flags
// (a Stopped left set would end them at once), and look at the flags this
// often while they wait: the roles start within milliseconds of the start-up.
constexpr std::uint32_t kLateStartPauseMs = 500;
constexpr std::uint32_t kStartPollMs = 5;

// The host-log label of threads 2 to 6.
const std::string& WorkerLabel(int thread_no) {
  switch (thread_no) {
    case 2:
      return GBK("应答发送线程");
    case 3:
      return GBK("状态监控线程");
    case 4:
      return GBK("回报解析线程");
    case 5:
      return GBK("回报数据匹配线程");
    default:
      return GBK("标的数据解析线程");
  }
}

// Decrements the counter however the role ends.
class CountedIn {
 public:
  explicit CountedIn(TCountOfThread& counter) : counter_(counter) { counter_.Increment(); }
  ~CountedIn() { counter_.Decrement(); }
  CountedIn(const CountedIn&) = delete;
  CountedIn& operator=(const CountedIn&) = delete;

 private:
  TCountOfThread& counter_;
};

}  // namespace

void TRedirectTran::Run(int thread_no) {
  EnterRun();
  struct CountedOut {
    TRedirectTran& task;
    ~CountedOut() { task.LeaveRun(); }
  } const counted_out{*this};
  if (thread_no == kRequestThread) {
    RunRequestThread(thread_no);
  } else {
    RunWorkerThread(thread_no);
  }
}

void TRedirectTran::RunRequestThread(int n) {
  // The roles' short pauses (gathering work, a lock's retry) last what they
  // say only with the finest timer; it is given back when the run ends.
  const platform::FineTimer fine_timer;
  const std::string label = "[" + std::to_string(n) + GBK("]号请求发送线程");
  Stopped = false;
  Started = false;
  StartFailed = false;
  RunFlagsCleared = true;
  bool started = false;
  try {
    StartTask();
    started = true;
  } catch (...) {
    HostLog(kHostLogError, GBK("初始化失败:") + CurrentErrorMessage());
    AnswerRequestsOfFailedStart();
    WakeRoles();
  }
  if (started) {
    // Cleared before Started, so that no role of a restarted task sees the
    // last run's end.
    WriterEnded = false;
    Started = true;
    try {
      HostLog(kHostLogProgress, label + GBK("开始运行"));
      Roles.RequestWriter(*this, n);
      HostLog(kHostLogProgress, GBK("线程") + label + GBK("停止运行!"));
    } catch (...) {
      HostLog(kHostLogError, label + GBK("异常停止运行,异常信息:") + CurrentErrorMessage());
    }
  }
  Stopped = true;
  WriterEnded = true;
  WakeRoles();
  StopTask();
  HostLog(kHostLogProgress, GBK("线程") + label + GBK("结束!"));
}

void TRedirectTran::AnswerRequestsOfFailedStart() {
  // From here intake answers at once; the requests queued before wait for
  // the writer, which will not run. Neither does the answer sender: the stop
  // sends these answers, the last waiting for its write, before it closes
  // the connection.
  StartFailed = true;
  try {
    AnswerQueuedRequestsAsNotForwarded(*this, StartFailedReason());
  } catch (...) {
    HostLog(kHostLogError, GBK("初始化失败后应答请求时发生异常:") + CurrentErrorMessage());
  }
  Stopped = true;
}

void TRedirectTran::RunWorkerThread(int n) {
  if (n > kRequestThread) {
    const std::uint32_t start = platform::GetTickCount();
    while (!RunFlagsCleared && platform::TicksSince(start) < kLateStartPauseMs) {
      WaitWithMessages(kStartPollMs);
    }
  }
  {
    const CountedIn waiting(StartWaiters);
    while (!Stopped && !Started) WaitWithMessages(kStartPollMs);
  }
  if (Stopped) return;

  const CountedIn counted(ThreadCounter);
  if (n <= kRequestThread || n > kLastRoleThread) return;
  const std::string label = "[" + std::to_string(n) + GBK("]号") + WorkerLabel(n);
  try {
    HostLog(kHostLogProgress, label + GBK("开始运行"));
    Roles.WorkerRoles[static_cast<std::size_t>(n - 2)](*this, n);
    HostLog(kHostLogProgress, label + GBK("已退出..."));
  } catch (...) {
    Stopped = true;
    WakeRoles();
    HostLog(kHostLogError, label + GBK("异常停止运行,异常信息:") + CurrentErrorMessage());
  }
}

}  // namespace kestrel
