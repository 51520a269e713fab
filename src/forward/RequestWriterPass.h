// One pass of the request writer: takes the accepted requests off
// RequestQueue and writes one request-file record per request row through
// the function's mapping, declaring the answer's columns on the request's
// packer first. With iReqSendedWait 0 (no pause after a row) a pass takes
// what is queued, up to a batch, and the batch's records go to the file in
// one append (TZtDBF::BeginAppendBatch); each row's result line and count
// follow that append. With a pause, a pass takes one request and each row is
// posted on its own. Tests call these functions without threads.
//
// Ownership: a request the writer leaves registered in WaitingList with at
// least one record written belongs to the reply side from then on. One it
// wrote nothing for (no body or one that cannot be read, no rows, every
// mapping failed, the request file cannot be written) is taken out of
// WaitingList and answered at once with error 4 and the reason, so every
// request gets exactly one answer. A run of such answers goes to the host
// log once when it starts and once, with the count, when a request is
// forwarded again or the writer ends.
//
// Thread safety: the writer's thread alone calls these, with its own
// TRequestWriter. It touches a
// registered request after its first record only under WaitingList's lock,
// and only while the request is still there.
// REQUIRES (every function): the task's Log and Comm are set.
#pragma once

#include <vector>

#include "forward/ReqResp.h"
#include "forward/RequestWriter.h"
#include "forward/TaskState.h"

namespace kestrel {

// One pass of the loop: takes one request (or a batch, see above) off
// RequestQueue and writes it, or, when the queue is empty, waits iNoReqWait
// (with 0, a second) or until a request is pushed or the stop. Every pause
// of the writer ends at the stop. Never raises.
void RequestWriterPass(TTaskState& task, TRequestWriter& writer);

// Writes the host-log line that ends a run of requests that could not be
// forwarded, if one is going on.
void EndNotForwardedRun(TTaskState& task, TRequestWriter& writer);

// Writes every row of `request` (just taken off RequestQueue) and settles
// who owns it afterwards (see above). Returns the number of records posted.
// Never raises.
int WriteRequest(TTaskState& task, TRequestWriter& writer, TReqResp* request);
// The same for requests taken off RequestQueue in this order, in one batch
// when there is no pacing. Returns the number of records posted for all.
int WriteRequests(TTaskState& task, TRequestWriter& writer, const std::vector<TReqResp*>& requests);

}  // namespace kestrel
