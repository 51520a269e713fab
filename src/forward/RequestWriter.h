// The request writer (thread 1 after start-up): the role startDoRequest, a
// thin loop around RequestWriterPass (RequestWriterPass.h), and
// TRequestWriter, the writer's own state (the request file it holds open for
// the whole run among it).
//
// Thread safety: a TRequestWriter belongs to the writer's thread; no other
// thread sees it, so nothing in it is locked.
// REQUIRES (every function): the task's Log and Comm are set.
#pragma once

#include <cstdint>

#include "dbf/DataDefineUnit.h"
#include "forward/RequestWriterScratch.h"
#include "forward/TaskState.h"

namespace kestrel {

struct TRequestWriter {
  // The counters tell which of the paths' files they read (the task's
  // generations, which the readers and the matcher share).
  explicit TRequestWriter(TTaskState& task) {
    AnswerCounter.FollowGenerations(task.AnswerGenerations);
    TargetCounter.FollowGenerations(task.TargetGenerations);
  }
  TRequestWriter(const TRequestWriter&) = delete;
  TRequestWriter& operator=(const TRequestWriter&) = delete;

  TDbfOpt RequestFile;
  // Requests answered in a row with "could not be forwarded", since the
  // run's first host-log line.
  std::int32_t NotForwardedInARow = 0;
  // The reply files' record counts noted on each request.
  TExchangeFileCounter AnswerCounter, TargetCounter;
  TRequestWriterScratch Scratch;
};

// Creates the request file object and opens the task's RequestFileName; a
// failure goes to the host log once and the run goes on with the file closed.
void OpenRequestFileForRun(TTaskState& task, TRequestWriter& writer);
// Closes and frees the request file object.
void CloseRequestFileForRun(TRequestWriter& writer);

// The role: passes until Stopped, then ends the runs going on.
void startDoRequest(TTaskState& task, int thread_no);

}  // namespace kestrel
