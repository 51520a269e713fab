#include "task/QtTaskHooks.h"

#include <QApplication>
#include <QObject>
#include <functional>
#include <utility>

#include "config/ConfigureDialog.h"
#include "monitor/MonitorWindow.h"
#include "task/TaskUiHooks.h"

namespace kestrel {
namespace {

// A child of the application: the controller goes when the application does.
class ControllerOwner final : public QObject {
 public:
  ControllerOwner(QObject* application, std::function<void()> release)
      : QObject(application), release_(std::move(release)) {}
  ~ControllerOwner() override { release_(); }

 private:
  std::function<void()> release_;
};

// The running QApplication when `application` is it, else null.
QApplication* RunningApplication(void* application) {
  auto* const running = qobject_cast<QApplication*>(QCoreApplication::instance());
  return running != nullptr && static_cast<void*>(running) == application ? running : nullptr;
}

}  // namespace

void InstallQtTaskHooks() {
  TTaskUiHooks& hooks = TaskUiHooks();
  hooks.OpenMonitor = [](TTaskUiHooks::HostLogSink host_log) {
    TTaskUiHooks::MonitorLink link;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return link;
    TMonitorWindowLink window = OpenMonitorWindow(std::move(host_log));
    link.window = window.window;
    link.stats = std::move(window.stats);
    return link;
  };
  hooks.OwnByApplication = [](void* application, std::function<void()> release) {
    QApplication* const app = RunningApplication(application);
    if (app == nullptr) return false;
    new ControllerOwner(app, std::move(release));
    return true;
  };
  // The controller disables the owner window around the dialog.
  hooks.ShowConfigureDialog = [](TTaskRecord* record, std::uintptr_t owner) {
    ShowConfigureDialog(record, owner);
  };
}

}  // namespace kestrel
