/*
 * Packs an error with a packer of its own, copies the bytes into the request and queues it for the
 * answer sender.
 */
#include "forward/ErrorAnswer.h"

#include "forward/PackError.h"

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

}  // namespace kestrel
