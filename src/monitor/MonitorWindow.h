// The monitor window as the task library's core sees it: no Qt types, so the
// task controller can create the window, hand it to the host and report to
// its statistics without including a Qt header.
//
// Thread safety: OpenMonitorWindow and SetMonitorCaption run on the host's
// window thread (the Qt application's thread). The statistics they hand out
// may be reported to from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrel {

class TMonitorStats;

struct TMonitorWindowLink {
  // The window (for the host record's MonitorForm word): a QWidget* in the Qt
  // build, the window handle on Windows.
  void* window = nullptr;
  // The statistics the task reports to; shared, so that reporting stays safe
  // until the task lets go of it even when the window is gone first.
  std::shared_ptr<TMonitorStats> stats;
};

// Creates the process's monitor window on first use, captioned "鹰隼监控窗口"
// and freed when the host's application quits; a later call returns the same
// window. `host_log` receives the window's host-log lines (level, GBK text)
// from then on. The Qt build requires a running QApplication.
TMonitorWindowLink OpenMonitorWindow(
    std::function<void(int level, const std::string& text)> host_log);

// GBK caption of a window from OpenMonitorWindow.
void SetMonitorCaption(void* window, const std::string& caption);

}  // namespace kestrel
