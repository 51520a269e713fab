// Thread 1's end of the run: wait for the other roles, close the connection,
// release what is still queued.
#include <fmt/printf.h>

#include <deque>
#include <unordered_set>
#include <utility>

#include "forward/AnswerSender.h"
#include "forward/ErrorAnswer.h"
#include "forward/RequestIntake.h"
#include "platform/Gbk.h"
#include "task/TaskError.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

// The roles end within a pass of the stop; the connection closes as soon as
// the last has, since requests that come meanwhile go unanswered.
constexpr std::uint32_t kRoleEndPollMs = 5;

template <class T>
void TakeAll(TMyQueue<T>& queue, std::unordered_set<T*>& into) {
  std::deque<T*> items;
  queue.PopAll(items);
  into.insert(items.begin(), items.end());
}

}  // namespace

void ReleaseHeldItems(TTaskState& task) {
  // A request the writer has handled is held only by the waiting list; one
  // still queued is also indexed there. Each is released once.
  std::unordered_set<TReqResp*> requests;
  {
    TSortedListLock lock(task.WaitingList);
    for (int i = 0; i < task.WaitingList.Count(); ++i)
      requests.insert(task.WaitingList.Items(i)->data);
    task.WaitingList.ClearNodes();
    TakeAll(task.RequestQueue, requests);
    TakeAll(task.AnswerQueue, requests);
  }
  requests.erase(nullptr);
  for (TReqResp* request : requests) delete request;
  task.Unanswered.store(0);  // those were the unanswered ones
  task.ReplyQueue.Clear();
}

// What the stop took in and will never write (still queued, or received
// since the stop) is answered as not forwarded while the connection is open,
// and so are the answers that were ready: the AR side hears of each. A
// request already written waits for replies that this run will not read; the
// next run marks them "F".
void TRedirectTran::AnswerRequestsOfStop() {
  {
    TSortedListLock lock(WaitingList);
    IntakeClosed = true;
  }
  AnswerQueuedRequestsAsNotForwarded(*this, StartFailed ? StartFailedReason() : StoppingReason());
  if (AnswerQueue.Count() == 0 || !Comm) return;
  // The library writes a connection's messages in order, so the last one
  // written means all are: only that one waits for its write (a wait each
  // would cost a round trip each under Wine), and the close right after
  // drops none still queued in the library.
  std::deque<TReqResp*> answers;
  AnswerQueue.PopAll(answers);
  if (answers.empty()) return;
  TReqResp* const last = answers.back();
  answers.pop_back();
  for (TReqResp* answer : answers) AnswerQueue.Push(answer);
  TAnswerSender sender(*this);
  while (AnswerQueue.Count() > 0 && sender.SendPass() > 0) {
  }
  AnswerQueue.Push(last);
  const std::int32_t mode = std::exchange(Comm->SendMode, kQ7SendWait);
  while (AnswerQueue.Count() > 0 && sender.SendPass() > 0) {
  }
  Comm->SendMode = mode;
}

void TRedirectTran::StopTask() {
  int step = 0;
  try {
    if (ThreadCounter.Count() > 0) {
      HostLog(kHostLogProgress, GBK("主线程等待其他线程退出"));
      while (ThreadCounter.Count() > 0) WaitWithMessages(kRoleEndPollMs);
    }
    AnswerRequestsOfStop();
    HostLog(kHostLogProgress, GBK("开始释放内存数据..."));
    step = 1;
    Comm->Disconnect();
    step = 2;
    ReleaseHeldItems(*this);
  } catch (...) {
    const std::string text =
        fmt::sprintf(GBK("[StopTask]停止任务时发生异常[%d]:%s"), step, CurrentErrorMessage());
    Log->WriteLog(text, "error");
    HostLog(kHostLogError, text);
  }
  // Intake refuses nothing more once the connection is closed (or the stop
  // flag is up), so a run of refusals over iMaxWaiting ends here.
  EndOverCapRunAtStop(*this);
  folder_claim_.Release();  // the folders are free for the next run, this task's or another's
}

}  // namespace kestrel
