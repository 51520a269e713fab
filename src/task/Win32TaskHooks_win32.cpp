#include "task/Win32TaskHooks.h"

#include "config/ConfigureFormWin32.h"
#include "monitor/MonitorWindow.h"
#include "task/TaskUiHooks.h"

namespace kestrel {

void InstallWin32TaskHooks() {
  TTaskUiHooks& hooks = TaskUiHooks();
  hooks.OpenMonitor = [](TTaskUiHooks::HostLogSink host_log) {
    TMonitorWindowLink window = OpenMonitorWindow(std::move(host_log));
    TTaskUiHooks::MonitorLink link;
    link.window = window.window;
    link.stats = std::move(window.stats);
    return link;
  };
  hooks.OwnByApplication = [](void*, std::function<void()>) { return false; };
  hooks.ShowConfigureDialog = [](TTaskRecord* record, std::uintptr_t owner) {
    ShowConfigureDialogWin32(record, reinterpret_cast<HWND>(owner));
  };
}

}  // namespace kestrel
