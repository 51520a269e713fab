// What the task library's two exported entry points do; the library exports
// them with C linkage (Exports.cpp) through the ...ForHost bodies below;
// tests of the core call these directly.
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

// The two exports' bodies (TaskBoundary.cpp): nothing leaves them as an
// exception. InitTaskForHost returns 0 when InitTask raised, after the host
// log got "初始化失败:" + the message at level 6 (TaskObject and TaskWnd are
// 0 then); RunTaskForHost returns at once for a null task object and reports
// what a run raised at level 6.
std::int32_t InitTaskForHost(TTaskRecord* record) noexcept;
void RunTaskForHost(void* task_object, std::int32_t thread_number) noexcept;

}  // namespace kestrel
