// The receive handler: on the messaging library's thread, every request
// message becomes a TReqResp that is registered in WaitingList and then
// queued for the request writer, or is answered at once with an error answer.
//
// Thread safety: runs on the messaging library's thread beside the roles;
// WaitingList is locked around each registration (list lock before queue
// lock), the counters are atomic.
// REQUIRES: the task's Log is set before the connection delivers requests.
#pragma once

#include <cstdint>

#include "forward/StaleSenders.h"
#include "forward/TaskState.h"

namespace kestrel {

// The connection's receive callback, on the messaging library's thread.
// Never raises.
void OnQueryReceive(TTaskState& task, std::int32_t func_no, std::int32_t branch_no,
                    std::int32_t sender_id, const void* data, std::int32_t length);

// Start-up, once the request file is known: from now on intake refuses the
// sender ids of `stale`. A request with such an id that arrived before (it
// waits on RequestQueue, unwritten) is answered with the same error.
void RefuseStaleSenders(TTaskState& task, TStaleSenders stale);
// Writes the host-log line that ends a run of requests refused because
// iMaxWaiting requests waited, if one is going on: as a request is admitted
// again, or, once the connection delivers no more requests, at the stop.
void EndOverCapRun(TTaskState& task);
void EndOverCapRunAtStop(TTaskState& task);

}  // namespace kestrel
