// The case for check_task_state_locking.py, never built: the task state's
// waiting list, what it guards and what requires its lock, used once under
// the list's lock and once without it. Clang's analysis must refuse exactly
// the lines marked "needs the lock".
#include "forward/ReplyMatching.h"
#include "forward/TaskState.h"

namespace kestrel {

void UnderTheLock(TTaskState& task, TReqResp* request) {
  TSortedListLock lock(task.WaitingList);
  TWaitingList::Node* node = nullptr;
  if (task.StaleSenders.Holds(request->SenderId)) return;
  if (!task.WaitingList.Add(request, request->SenderId)) return;
  if (task.WaitingList.Find(node, request->SenderId) && task.WaitingList.Count() > 0) {
    FinishAnswer(task, *request);
  }
  if (task.WaitingList.Holds(request, request->SenderId)) {
    task.WaitingList.Remove(false, request->SenderId);
  }
}

void WithoutTheLock(TTaskState& task, TReqResp* request) {
  TWaitingList::Node* node = nullptr;
  if (task.StaleSenders.Holds(request->SenderId)) return;          // needs the lock
  if (!task.WaitingList.Add(request, request->SenderId)) return;   // needs the lock
  if (task.WaitingList.Find(node, request->SenderId)) return;      // needs the lock
  if (task.WaitingList.Count() > 0) return;                        // needs the lock
  FinishAnswer(task, *request);                                    // needs the lock
  if (task.WaitingList.Holds(request, request->SenderId)) return;  // needs the lock
  task.WaitingList.Remove(false, request->SenderId);               // needs the lock
}

}  // namespace kestrel
