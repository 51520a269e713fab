/*
 * Offers the same interface over the native window, where the link carries the window handle
 * instead of an object pointer.
 */
#include "monitor/MonitorWindow.h"

#include "monitor/MonitorFormWin32.h"

namespace kestrel {

TMonitorWindowLink OpenMonitorWindow(
    std::function<void(int level, const std::string& text)> host_log) {
  TfrmKSTLMonitor* window = TfrmKSTLMonitor::CreateOrReuse();
  window->SetHostLogSink(std::move(host_log));
  TMonitorWindowLink link;
  link.window = window->Handle();
  link.stats = window->SharedStats();
  return link;
}

void SetMonitorCaption(void* window, const std::string& caption) {
  TfrmKSTLMonitor* monitor = TfrmKSTLMonitor::Instance();
  // A handle cannot be cast back to the form, so it is compared with the current instance's; any
  // other is ignored.
  if (window != nullptr && monitor != nullptr && monitor->Handle() == window)
    monitor->SetCaption(caption);
}

}  // namespace kestrel
