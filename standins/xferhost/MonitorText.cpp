/*
 * Builds the two kinds of line that --print-monitor writes, as plain text without a line break of
 * its own at the end.
 */
#include "xferhost/MonitorText.h"

#include <algorithm>

namespace kestrel::xferhost {

std::string MonitorGridLine(const MonitorGridRows& rows) {
  std::string line = "monitor grid:";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // No rows at all leave just "monitor grid:".
    line += r == 0 ? " " : " | ";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) line += ", ";
      line += rows[r][c];
    }
  }
  return line;
}

std::string MonitorWindowsLine(const std::vector<TaskMonitor>& tasks) {
  std::vector<HostWord> windows;
  std::string each;
  for (const TaskMonitor& task : tasks) {
    each += (each.empty() ? "task " : ", task ") + std::to_string(task.task_no);
    if (task.monitor_form == 0) {
      each += " none";
      continue;
    }
    auto at = std::find(windows.begin(), windows.end(), task.monitor_form);
    // A window's number is its place in the list of distinct windows, plus one: forms A, B, A are
    // numbered 1, 2, 1 and counted as 2.
    if (at == windows.end()) at = windows.insert(windows.end(), task.monitor_form);
    each += " window " + std::to_string(at - windows.begin() + 1);
  }
  return "monitor windows: " + std::to_string(windows.size()) + " (" + each + ")";
}

}  // namespace kestrel::xferhost
