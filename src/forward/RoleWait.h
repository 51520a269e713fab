// Placeholder body shared by roles not yet built: waits, pumping messages,
// until the role must end.
#pragma once

#include "forward/TaskState.h"
#include "task/ztTranCommon.h"

namespace kestrel {

inline void WaitUntilRoleEnds(const TTaskState& task, bool writer) {
  while (!task.Stopped.load() && (writer || !task.WriterEnded.load())) WaitWithMessages(100);
}

}  // namespace kestrel
