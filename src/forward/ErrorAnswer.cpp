#include "forward/ErrorAnswer.h"

#include <deque>

#include "forward/PackError.h"
#include "platform/Gbk.h"

namespace kestrel {

void QueueErrorAnswer(TTaskState& task, std::unique_ptr<TReqResp> request, std::int32_t error_no,
                      const std::string& text) {
  Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
  PackError(*packer, error_no, text);
  const void* data = packer->PackedData();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  request->AnswerData.assign(bytes, bytes + packer->PackedLength());
  packer->ReleaseData(data);
  request->IsError = 1;
  // Comes after all writes, as the sender may free the request at once; if Push throws, the
  // unique_ptr still frees it.
  task.AnswerQueue.Push(request.get());
  request.release();  // the answer sender releases it after sending
}

std::string StartFailedReason() { return GBK("请求未能转发:任务初始化失败"); }

std::string StoppingReason() { return GBK("请求未能转发:任务正在停止"); }

void AnswerQueuedRequestsAsNotForwarded(TTaskState& task, const std::string& reason) {
  std::deque<TReqResp*> taken;
  {
    TSortedListLock lock(task.WaitingList);
    task.RequestQueue.PopAll(taken);
    for (TReqResp* request : taken) {
      if (task.WaitingList.Holds(request, request->SenderId)) {
        task.WaitingList.Remove(false, request->SenderId);
      }
    }
  }
  for (TReqResp* request : taken) {
    QueueErrorAnswer(task, std::unique_ptr<TReqResp>(request), kNotForwardedErrorNo, reason);
  }
}

}  // namespace kestrel
