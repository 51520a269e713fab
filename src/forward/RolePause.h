// What the worker roles' loops share: the gather after work, the wait on an
// empty queue, and a pause that ends at the stop.
//
// Each role takes the task's shared state and its thread number and returns
// when its loop ends (Stopped set; for threads 2 to 6 also WriterEnded). A
// role raises only for an error that must end it; the controller reports
// that error.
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

}  // namespace kestrel
