// The tasks a host runs, as both hosts' command lines name them.
//
// Thread safety: plain data and functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/HostContract.h"

namespace kestrel::xferhost {

// One task the host runs: its id (the wParam of 0x4D0) and its number (the
// record's TaskNo, which scopes its settings in the database).
struct HostTask {
  HostWord task_id = 1;
  HostWord task_no = 1;
  bool operator==(const HostTask&) const = default;
};

// With --screenshot-at-stop the picture is taken this long after the stop
// was asked for, and the stop sent after it: the monitor's grid shows the
// last answers only at its next refresh (once a second).
inline constexpr double kScreenshotBeforeStopSeconds = 1.5;

// "N" (task number N, task id N) or "N:ID"; nullopt for anything else.
std::optional<HostTask> ParseHostTask(const std::string& text);

// The arguments of the repeated --task option, in order; nullopt with the
// reason in `error` for one that is no task or a task number or id given twice.
std::optional<std::vector<HostTask>> ParseHostTasks(const std::vector<std::string>& texts,
                                                    std::string& error);

}  // namespace kestrel::xferhost
