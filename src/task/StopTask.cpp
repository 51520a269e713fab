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

// The roles end within a pass of the stop; the stop looks this often
// whether the last has.
constexpr std::uint32_t kRoleEndPollMs = 5;
// The stop answers, round by round, what came during the round before; a
// server that sends faster than the answers go would hold it open for ever,
// so after this many rounds the connection closes all the same.
constexpr int kStopAnswerRounds = 8;

// Sends every queued answer. The library writes a connection's messages in
// order, so the last one written means all are: only that one waits for its
// write (a wait each would cost a round trip each under Wine), and the close
// right after drops none still queued in the library. False when the
// connection keeps the answers or is gone, as more rounds would not help.
bool SendQueuedAnswers(TTaskState& task, TAnswerSender& sender) {
  std::deque<TReqResp*> answers;
  task.AnswerQueue.PopAll(answers);
  if (answers.empty()) return true;
  TReqResp* const last = answers.back();
  answers.pop_back();
  for (TReqResp* answer : answers) task.AnswerQueue.Push(answer);
  while (task.AnswerQueue.Count() > 0 && sender.SendPass() > 0) {
  }
  // Intake's answers pushed meanwhile go after it, each waiting as well.
  task.AnswerQueue.Push(last);
  const std::int32_t mode = std::exchange(task.Comm->SendMode, kQ7SendWait);
  while (task.AnswerQueue.Count() > 0 && sender.SendPass() > 0) {
  }
  task.Comm->SendMode = mode;
  return sender.Kept() == 0 && task.Comm->IsUsable();
}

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
// next run marks them "F". Intake goes on taking requests in until the
// connection closes, so each round answers what came during the one before.
void TRedirectTran::AnswerRequestsOfStop(TAnswerSender& sender) {
  if (!Comm) return;
  const std::string reason = StartFailed ? StartFailedReason() : StoppingReason();
  for (int round = 0; round < kStopAnswerRounds; ++round) {
    AnswerQueuedRequestsAsNotForwarded(*this, reason);
    if (!SendQueuedAnswers(*this, sender)) break;
    if (RequestQueue.Count() == 0 && AnswerQueue.Count() == 0) break;
  }
}

// The close has ended the connection's deliveries: what intake queued after
// the last round is all there is. Sent into the closed connection, each is
// named in the "COM" log and counted in the line of answers lost with the
// connection, instead of being released unseen.
void TRedirectTran::AnswerRequestsAfterTheClose(TAnswerSender& sender) {
  AnswerQueuedRequestsAsNotForwarded(*this, StartFailed ? StartFailedReason() : StoppingReason());
  // Nothing is kept for a closed connection: two passes at most, the kept
  // answers and then the queue.
  while (AnswerQueue.Count() > 0 || sender.Kept() > 0) {
    sender.SendPass();
    if (sender.Kept() > 0) break;
  }
}

void TRedirectTran::StopTask() {
  int step = 0;
  try {
    if (ThreadCounter.Count() > 0) {
      HostLog(kHostLogProgress, GBK("主线程等待其他线程退出"));
      while (ThreadCounter.Count() > 0) WaitWithMessages(kRoleEndPollMs);
    }
    {
      TAnswerSender sender(*this);
      AnswerRequestsOfStop(sender);
      HostLog(kHostLogProgress, GBK("开始释放内存数据..."));
      step = 1;
      Comm->Disconnect();
      step = 2;
      AnswerRequestsAfterTheClose(sender);
    }  // the sender's lines: the answers that went with the connection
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
