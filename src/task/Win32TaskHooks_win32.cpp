#include "task/Win32TaskHooks.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigureFormWin32.h"
#include "monitor/MonitorFormWin32.h"
#include "monitor/MonitorWindow.h"
#include "task/TaskUiHooks.h"
#include "ui/Win32Ui.h"

namespace kestrel {
namespace {

// Not freed with the statics: at the process's exit the system reclaims them.
std::vector<std::function<void()>>* controllers = nullptr;

}  // namespace

void InstallWin32TaskHooks() {
  TTaskUiHooks& hooks = TaskUiHooks();
  hooks.OpenMonitor = [](TTaskUiHooks::HostLogSink host_log) {
    // An error in one of the library's window procedures goes to the host log.
    win32::SetProcedureErrorSink(
        [host_log](const std::string& text) { host_log(kHostLogError, text); });
    TMonitorWindowLink window = OpenMonitorWindow(std::move(host_log));
    TTaskUiHooks::MonitorLink link;
    link.window = window.window;
    link.stats = std::move(window.stats);
    return link;
  };
  // InitKESTRELTask runs on the host's window thread, one call at a time.
  hooks.OwnByApplication = [](void*, std::function<void()> release) {
    if (controllers == nullptr) controllers = new std::vector<std::function<void()>>;
    controllers->push_back(std::move(release));
    return true;
  };
  hooks.ShowConfigureDialog = [](TTaskRecord* record, std::uintptr_t owner) {
    ShowConfigureDialogWin32(record, reinterpret_cast<HWND>(owner));
  };
}

void ReleaseWin32TaskObjects() {
  if (controllers != nullptr) {
    for (const std::function<void()>& release : *controllers) release();
    delete std::exchange(controllers, nullptr);
  }
  TfrmKSTLMonitor::ReleaseInstance();
}

}  // namespace kestrel
