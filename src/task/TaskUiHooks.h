// What the task's core needs of the windows side (the monitor window, the
// configuration dialog, the host's application object as owner), reached
// through hooks so that the core stays free of Qt. The task library installs
// the Qt versions when it is loaded; without them (core tests) the task runs
// without a monitor window, the dialog is not shown and the controller is
// freed by whoever created it.
//
// Thread safety: set the hooks before the first InitKESTRELTask (the library
// does it while it loads; tests before they start the task); the hooks run on
// the host's window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/HostContract.h"

namespace kestrel {

class TMonitorStats;

struct TTaskUiHooks {
  using HostLogSink = std::function<void(int level, const std::string& text)>;
  struct MonitorLink {
    void* window = nullptr;                // for the host record's MonitorForm
    std::shared_ptr<TMonitorStats> stats;  // what the task reports to
  };

  // The process's monitor window, created on first use; `host_log` receives
  // its host-log lines from then on. An empty link when there is none.
  std::function<MonitorLink(HostLogSink host_log)> OpenMonitor;
  // Makes `application` free the controller (through `release`) when it is
  // destroyed; false when `application` cannot own it.
  std::function<bool(void* application, std::function<void()> release)> OwnByApplication;
  // Shows the configuration dialog modally; `owner` is the host's window
  // that the dialog belongs to (0 for none). Raises what the dialog raises.
  std::function<void(TTaskRecord* record, std::uintptr_t owner)> ShowConfigureDialog;
};

TTaskUiHooks& TaskUiHooks();

}  // namespace kestrel
