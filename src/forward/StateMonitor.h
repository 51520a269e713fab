// The state monitor (thread 3): checks the connection to the AR server once
// a second, has it re-established when it is lost, and reports its state to
// the host log; once a second it also looks at the size of the day files
// (DayFileSizeWatch.h). CheckConnection is one check; the role StateMonitor is
// a thin loop around both. Its errors are not caught: they end the role.
//
// Thread safety: may run while the answer sender sends on the same
// connection (the connection allows it).
#pragma once

#include "forward/TaskState.h"

namespace kestrel {

inline constexpr std::uint32_t kStateCheckPauseMs = 1000;

// One re-connect attempt when the connection is not usable; nothing is
// written while it is.
void CheckConnection(TTaskState& task);

// The role (thread 3): a check of the connection and of the day files' sizes
// once a second until the roles end.
void StateMonitor(TTaskState& task, int thread_no);

}  // namespace kestrel
