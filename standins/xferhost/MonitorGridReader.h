// Reads what the task's monitor window shows in its grid of counters per
// branch, off the window's own grid control: on Linux the item view among
// the monitor widget's children, on Windows its list view. Only the window's
// controls are read, never the statistics behind them, so that a row the
// window does not show is not read either.
//
// Thread safety: the thread that owns the monitor window (the host's window
// thread).
#pragma once

#include "host/HostContract.h"
#include "xferhost/MonitorText.h"

namespace kestrel::xferhost {

// `monitor_form` is the host record's MonitorForm (a QWidget* on Linux, the
// window handle on Windows). The titles and every row, texts as shown;
// empty when the window or its grid is not there.
MonitorGridRows ReadMonitorGrid(HostWord monitor_form);

}  // namespace kestrel::xferhost
