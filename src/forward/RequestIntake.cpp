#include "forward/RequestIntake.h"

#include <fmt/printf.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "forward/ErrorAnswer.h"
#include "forward/PackError.h"
#include "forward/RequestConversions.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

bool IsAcceptedFunction(std::int32_t func_no) {
  static constexpr std::int32_t kAccepted[] = {701, 702, 703, 705, 706, 714, 715, 716, 720, 721};
  return std::find(std::begin(kAccepted), std::end(kAccepted), func_no) != std::end(kAccepted);
}

void LogRefusal(TTaskState& task, const std::string& text) {
  task.Log->WriteLog(text, "COM");
  task.HostLog(kHostLogProgress, text);
}

void RefuseAsStale(TTaskState& task, std::unique_ptr<TReqResp> request) {
  const std::int32_t sender_id = request->SenderId;
  LogRefusal(task, fmt::sprintf(GBK("收到SenderID[%d]的请求,其重启前请求尚未回报,功能号[%d]"),
                                sender_id, request->FuncNo));
  QueueErrorAnswer(task, std::move(request), kNotForwardedErrorNo,
                   fmt::sprintf(GBK("请求未能转发:SenderID[%d]的重启前请求尚未回报"), sender_id));
}

// Whether the request may wait for its answer: false, with the error answer
// queued, when iMaxWaiting requests wait already. A run of refusals goes to
// the host log once when it starts and once, with the count, when a request
// is admitted again or the task stops.
bool Admit(TTaskState& task, std::unique_ptr<TReqResp>& request) {
  const std::int32_t cap = task.Config.iMaxWaiting;
  const std::int32_t waiting = task.Unanswered.fetch_add(1);
  if (cap <= 0 || waiting < cap) {
    request->Admitted = true;
    EndOverCapRun(task);
    return true;
  }
  task.Unanswered.fetch_sub(1);
  const std::string reason = fmt::sprintf(GBK("等待应答的请求已达上限[%d]"), cap);
  if (task.OverCapInARow.fetch_add(1) == 0) {
    task.HostLog(kHostLogError, reason + GBK(",开始以错误应答"));
  }
  QueueErrorAnswer(task, std::move(request), kNotForwardedErrorNo, GBK("请求未能转发:") + reason);
  return false;
}

// Registered before queued: the writer cannot take it, and so no reply can
// come for it, before it is in WaitingList. A request whose sender id is
// already waiting is answered with an error instead and never written: its
// outcome could never be reported back, since the replies with that sender
// id go to the older one. So is one whose sender id an earlier run's
// request still waits with (TStaleSenders).
void QueueAccepted(TTaskState& task, std::unique_ptr<TReqResp> request) {
  task.Log->WriteLogFmt(0, "COM", "", GBK("Received营业部号[%d]SenderID[%d]功能号[%d]"),
                        request->BranchNo, request->SenderId, request->FuncNo);
  if (!Admit(task, request)) return;
  bool stale = false;
  {
    TSortedListLock lock(task.WaitingList);
    stale = task.StaleSenders.Holds(request->SenderId);
    if (!stale && task.WaitingList.Add(request.get(), request->SenderId)) {
      try {
        task.RequestQueue.Push(request.get());
      } catch (...) {
        task.WaitingList.Remove(false, request->SenderId);
        request->Admitted = false;
        task.Unanswered.fetch_sub(1);
        throw;
      }
      request.release();  // the queue holds it now
      return;
    }
  }
  request->Admitted = false;  // it will not wait
  task.Unanswered.fetch_sub(1);
  // Answered once the list is unlocked.
  if (stale) {
    RefuseAsStale(task, std::move(request));
    return;
  }
  const std::int32_t sender_id = request->SenderId;
  const std::int32_t func_no = request->FuncNo;
  LogRefusal(
      task, fmt::sprintf(GBK("收到SenderID[%d]已在等待应答的请求,功能号[%d]"), sender_id, func_no));
  QueueErrorAnswer(task, std::move(request), kNotForwardedErrorNo,
                   fmt::sprintf(GBK("请求未能转发:SenderID%d已有请求在等待应答"), sender_id));
}

void Receive(TTaskState& task, std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
             const void* data, std::int32_t length) {
  auto request = std::make_unique<TReqResp>();
  request->FuncNo = func_no;
  request->SenderId = sender_id;
  request->BranchNo = branch_no;
  if (length > 0) {
    if (data == nullptr) throw std::invalid_argument(GBK("请求数据为空"));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    request->RequestData.assign(bytes, bytes + length);
  }
  task.AddStat(std::to_string(branch_no), 0, 1, TMonitorStats::kCountOnly);

  if (!IsAcceptedFunction(func_no)) {
    LogRefusal(task, fmt::sprintf(GBK("收到非本转换程序可以处理的功能号[%d]"), func_no));
    QueueErrorAnswer(task, std::move(request), kRefusedErrorNo,
                     fmt::sprintf(GBK("功能号%d不支持"), func_no));
  } else if (!SenderIdFitsRequestFile(sender_id)) {
    // WBZDYXH would cut it, and the reply could reach another request.
    LogRefusal(task, fmt::sprintf(GBK("收到超出范围的SenderID[%d]功能号[%d]"), sender_id, func_no));
    QueueErrorAnswer(task, std::move(request), kRefusedErrorNo,
                     fmt::sprintf(GBK("SenderID%d超出范围"), sender_id));
  } else if (task.StartFailed.load()) {
    QueueErrorAnswer(task, std::move(request), kNotForwardedErrorNo, StartFailedReason());
  } else {
    QueueAccepted(task, std::move(request));
  }
}

// While the task stops, a request is answered as not forwarded: the AR side
// may send it again to the next run. The stop sends the answer while the
// connection lives, or counts it among those lost with the connection when
// it came after the stop's last round. Not counted as received, and no
// "Received" line: it never reached the task's work.
void AnswerAtStop(TTaskState& task, std::int32_t func_no, std::int32_t branch_no,
                  std::int32_t sender_id, const void* data, std::int32_t length) {
  auto request = std::make_unique<TReqResp>();
  request->FuncNo = func_no;
  request->SenderId = sender_id;
  request->BranchNo = branch_no;
  // The answer is made from the request's message.
  if (length > 0 && data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    request->RequestData.assign(bytes, bytes + length);
  }
  QueueErrorAnswer(task, std::move(request), kNotForwardedErrorNo,
                   task.StartFailed.load() ? StartFailedReason() : StoppingReason());
}

}  // namespace

void RefuseStaleSenders(TTaskState& task, TStaleSenders stale) {
  std::deque<TReqResp*> queued;
  std::vector<std::unique_ptr<TReqResp>> refused;
  {
    // Under the list's lock intake registers and queues nothing, so what is
    // queued goes back in its order.
    TSortedListLock lock(task.WaitingList);
    task.StaleSenders = std::move(stale);
    task.RequestQueue.PopAll(queued);
    for (TReqResp* request : queued) {
      if (!task.StaleSenders.Holds(request->SenderId)) {
        task.RequestQueue.Push(request);
        continue;
      }
      if (task.WaitingList.Holds(request, request->SenderId)) {
        task.WaitingList.Remove(false, request->SenderId);
      }
      refused.emplace_back(request);
    }
  }
  for (auto& request : refused) RefuseAsStale(task, std::move(request));
}

void EndOverCapRun(TTaskState& task) {
  const std::int32_t n = task.OverCapInARow.exchange(0);
  if (n == 0) return;
  const std::int32_t cap = task.Config.iMaxWaiting;
  task.HostLog(kHostLogError,
               fmt::sprintf(GBK("等待应答的请求已低于上限[%d],此前%d个请求已以错误应答"), cap, n));
}

void EndOverCapRunAtStop(TTaskState& task) {
  const std::int32_t n = task.OverCapInARow.exchange(0);
  if (n == 0) return;
  const std::int32_t cap = task.Config.iMaxWaiting;
  task.HostLog(
      kHostLogError,
      fmt::sprintf(GBK("任务停止时等待应答的请求仍达上限[%d],此前%d个请求已以错误应答"), cap, n));
}

void OnQueryReceive(TTaskState& task, std::int32_t func_no, std::int32_t branch_no,
                    std::int32_t sender_id, const void* data, std::int32_t length) {
  try {
    if (task.Stopped.load()) {
      AnswerAtStop(task, func_no, branch_no, sender_id, data, length);
    } else {
      Receive(task, func_no, branch_no, sender_id, data, length);
    }
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("[OnQueryReceive]接受请求失败:") + e.what());
  } catch (...) {
    task.HostLog(kHostLogError, GBK("[OnQueryReceive]接受请求失败:") + GBK("未知异常"));
  }
}

}  // namespace kestrel
