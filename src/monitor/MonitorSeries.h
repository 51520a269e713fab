// What the monitor window plots, the same in both builds: its four series
// on the graph, and one second of the statistics handed to them.
//
// Thread safety: the window thread, like the graph.
#pragma once

#include "monitor/MonitorMapUnit.h"
#include "monitor/MonitorStats.h"
#include "monitor/MonitorTime.h"

namespace kestrel {

// "请求发送" white, "应答发送" yellow, "未处理请求" blue, "未处理应答" fuchsia.
void AddMonitorSeries(TMonitorMap& map);
// The second's four counters as the values of the series, then the second closes at `time`.
void PlotSecond(TMonitorMap& map, const TSecondCounts& second, TDateTime time);

}  // namespace kestrel
