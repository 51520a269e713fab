// What the task library's two exported entry points do; the library exports
// them with C linkage (Exports.cpp), tests of the core call these directly.
//
// Thread safety: InitTask on the host's window thread (it owns the task's
// window afterwards); RunTask on the host's worker threads.
#pragma once

#include <cstdint>
#include <functional>

#include "host/HostContract.h"

namespace kestrel {

// Adopts the host's application object, creates the controller, opens the
// monitor window (once per library) and writes MonitorForm, TaskObject and
// TaskWnd into the record. Returns 1; raises what the construction raises.
// Without an application that takes the controller over, the caller frees
// it (delete static_cast<TRedirectTran*>(record->TaskObject)) on this thread.
// An application that owns it frees it only at rest (no Run in progress).
std::int32_t InitTask(TTaskRecord* record);

// Work the library does once, in the first InitTask, rather than while it is
// loaded: on Windows nothing may load another library under the loader lock.
// REQUIRES: set while the library loads, before any InitTask.
void SetFirstInitWork(std::function<void()> work);

// The role of worker thread `thread_number` for the controller InitTask made.
void RunTask(void* task_object, std::int32_t thread_number);

}  // namespace kestrel
