/*
 * Joins the Qt-free interface to the Qt window, handing out a plain pointer and the shared
 * statistics.
 */
#include "monitor/MonitorWindow.h"

#include "monitor/F_KSTLMonitor.h"

namespace kestrel {

TMonitorWindowLink OpenMonitorWindow(
    std::function<void(int level, const std::string& text)> host_log) {
  TfrmKSTLMonitor* window = TfrmKSTLMonitor::CreateOrReuse();
  window->SetHostLogSink(std::move(host_log));
  TMonitorWindowLink link;
  // Converted to QWidget* before it becomes void*, because SetMonitorCaption casts back to exactly
  // that type.
  link.window = static_cast<QWidget*>(window);
  link.stats = window->SharedStats();
  return link;
}

void SetMonitorCaption(void* window, const std::string& caption) {
  if (window == nullptr) return;
  if (auto* monitor = dynamic_cast<TfrmKSTLMonitor*>(static_cast<QWidget*>(window)))
    monitor->SetCaption(caption);
}

}  // namespace kestrel
