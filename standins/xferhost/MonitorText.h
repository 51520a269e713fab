// What the host prints with --print-monitor: the rows the task's monitor
// window shows in its grid, one line for the whole grid, and which monitor
// window each task gave the host. Both hosts read the grid off the window
// itself (MonitorGridReader) and print these lines on stdout.
//
// Thread safety: plain functions.
#pragma once

#include <string>
#include <vector>

#include "host/HostContract.h"

namespace kestrel::xferhost {

// How often a host with --print-monitor reads the grid (its window thread's
// timer); a line is printed only when the grid shows something new.
inline constexpr unsigned kMonitorGridLookMs = 200;

// The grid's texts (UTF-8), row 0 its titles, each row its cells in column order.
using MonitorGridRows = std::vector<std::vector<std::string>>;

// "monitor grid: " and the rows, cells joined by ", ", rows by " | ":
// "monitor grid: 营业部号, 请求总数, ... | 8, 21, ... | 合计, 21, ...".
std::string MonitorGridLine(const MonitorGridRows& rows);

// One task's monitor window as its host record gave it (MonitorForm, 0 for none).
struct TaskMonitor {
  HostWord task_no = 0;
  HostWord monitor_form = 0;
};

// "monitor windows: K (task 1 window 1, task 2 window 1)": K distinct
// windows, each numbered by the first task that gave it; "task N none" for a
// task that gave none (not counted).
std::string MonitorWindowsLine(const std::vector<TaskMonitor>& tasks);

}  // namespace kestrel::xferhost
