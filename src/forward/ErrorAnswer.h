// The task's own error answers: a request that cannot reach the batch-order
// client is answered at once, with an error number of PackError.h and a text
// that says why, so that every request gets exactly one answer.
//
// Thread safety: callable from the receive handler and the request writer;
// AnswerQueue locks inside Push.
// REQUIRES: the task's connection library is loaded (the packer is the
// messaging library's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forward/ReqResp.h"
#include "forward/TaskState.h"

namespace kestrel {

// Packs the error answer (`error_no`, `text`) into the request, marks it an
// error and pushes it on AnswerQueue; the answer sender releases it. The
// request must be in no list or queue. Errors of the packer pass to the
// caller, the request then released.
void QueueErrorAnswer(TTaskState& task, std::unique_ptr<TReqResp> request, std::int32_t error_no,
                      const std::string& text);

// The reason in the answer to a request that came while start-up failed; the
// cause itself goes to the host log only.
std::string StartFailedReason();
// The reason in the answer to a request that came, or was still queued, when
// the task stopped.
std::string StoppingReason();

// Answers every request on RequestQueue as not forwarded (`reason`) and takes
// it out of WaitingList: for a start-up that failed after the login, and for
// the stop, the request writer does not run to write them. REQUIRES: the
// request writer does not run.
void AnswerQueuedRequestsAsNotForwarded(TTaskState& task, const std::string& reason);

}  // namespace kestrel
