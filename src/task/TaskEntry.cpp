#include "task/TaskEntry.h"

#include <memory>
#include <mutex>

#include "db/ApplicationObject.h"
#include "platform/Messages.h"
#include "task/HostLog.h"
#include "task/TaskUiHooks.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

std::function<void()>& FirstInitWork() {
  static std::function<void()> work;
  return work;
}

}  // namespace

void SetFirstInitWork(std::function<void()> work) { FirstInitWork() = std::move(work); }

std::int32_t InitTask(TTaskRecord* record) {
  // Once, under the guard of local statics (no lock left behind at an unload);
  // work that raises is tried again by the next InitTask.
  [[maybe_unused]] static const bool first_init_done = [] {
    if (FirstInitWork()) FirstInitWork()();
    return true;
  }();
  void* const application = reinterpret_cast<void*>(record->HostApp);
  SetApplicationObject(application);
  // A host that registered no main form (the Windows host, whose windows the
  // system keeps) has its main window found once here, on its window thread.
  if (platform::GetApplicationMainWindow(application) == 0) {
    platform::SetApplicationMainWindow(application, platform::FindHostMainWindow(record->HostWnd));
  }

  auto created = std::make_unique<TRedirectTran>(record);
  TRedirectTran* const task = created.get();
  const TTaskUiHooks& hooks = TaskUiHooks();
  // A controller still running is not freed: its threads would lose it.
  const auto release = [task] {
    if (task->AtRest()) delete task;
  };
  if (hooks.OwnByApplication && hooks.OwnByApplication(application, release)) {
    created.release();
  }

  TTaskUiHooks::MonitorLink monitor;
  if (hooks.OpenMonitor) {
    monitor = hooks.OpenMonitor(
        [record](int level, const std::string& text) { SendHostLog(record, level, text); });
  }

  record->TaskWnd = task->Window();
  record->MonitorForm = reinterpret_cast<HostWord>(monitor.window);
  record->TaskObject = reinterpret_cast<HostWord>(task);

  task->Stopped = false;
  task->HostRecord = record;
  task->MonitorStats = std::move(monitor.stats);
  task->Monitor = task->MonitorStats.get();
  created.release();  // the application owns it, or the caller does
  return 1;
}

void RunTask(void* task_object, std::int32_t thread_number) {
  static_cast<TRedirectTran*>(task_object)->Run(thread_number);
}

}  // namespace kestrel
