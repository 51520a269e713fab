// The worker roles of the forwarding path and the receive handler. Each role
// takes the task's shared state and its thread number and returns when its
// loop ends (Stopped set; for threads 2 to 6 also WriterEnded). A role raises
// only for an error that must end it; the controller reports that error.
#pragma once

#include <chrono>
#include <cstdint>

#include "forward/TaskState.h"

namespace kestrel {

// A role that took work and then finds its queue empty sleeps this long
// before it waits for a push (a reply reader, before its next pass): the
// pushes of a busy stream meanwhile wake nobody, and its next pass takes them
// together. At 10,000 requests a second 2 ms cost the task a tenth less CPU
// than 1 ms, for 2.7 ms more median latency; 3 ms saved only half as much
// again.
constexpr std::uint32_t kGatherPauseMs = 2;
// The longest a role waits on its empty queue before it looks at the stop
// flags again; a push, and WakeRoles after a flag is set, end it at once.
constexpr std::chrono::milliseconds kRoleIdleWait{1000};

// Pauses `ms` milliseconds, handling the thread's window messages, and ends
// as soon as the roles must stop (Stopped or WriterEnded), whatever `ms` is.
void PauseUnlessStopped(const TTaskState& task, std::uint32_t ms);

// The connection's receive callback, on the messaging library's thread.
// Never raises.
void OnQueryReceive(TTaskState& task, std::int32_t func_no, std::int32_t branch_no,
                    std::int32_t sender_id, const void* data, std::int32_t length);

// Start-up, once the request file is known: from now on intake refuses the
// sender ids of `stale`. A request with such an id that arrived before (it
// waits on RequestQueue, unwritten) is answered with the same error.
void RefuseStaleSenders(TTaskState& task, TStaleSenders stale);
// Writes the host-log line that ends a run of requests refused because
// iMaxWaiting requests waited, if one is going on.
void EndOverCapRun(TTaskState& task);

void startDoRequest(TTaskState& task, int thread_no);    // thread 1, after start-up
void startDoResponse(TTaskState& task, int thread_no);   // thread 2
void StateMonitor(TTaskState& task, int thread_no);      // thread 3
void MatchReplies(TTaskState& task, int thread_no);      // thread 4
void AnswerFileReader(TTaskState& task, int thread_no);  // thread 5
void TargetFileReader(TTaskState& task, int thread_no);  // thread 6

}  // namespace kestrel
