// The request writer (thread 1 after start-up): the role startDoRequest, a
// thin loop around RequestWriterPass (RequestWriterPass.h), and the request
// file it holds open for the whole run.
//
// Thread safety: the writer's thread alone uses RequestFile.
// REQUIRES (every function): the task's Log and Comm are set.
#pragma once

#include "forward/TaskState.h"

namespace kestrel {

// Creates the request file object and opens RequestFileName; a failure goes
// to the host log once and the run goes on with the file closed.
void OpenRequestFileForRun(TTaskState& task);
// Closes and frees the request file object.
void CloseRequestFileForRun(TTaskState& task);

// The role: passes until Stopped, then ends the runs going on.
void startDoRequest(TTaskState& task, int thread_no);

}  // namespace kestrel
