// The host's command line.
//
// Thread safety: plain data, read on the GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "host/HostContract.h"
#include "xferhost/HostTask.h"

namespace kestrel::xferhost {

struct HostOptions {
  QString library;  // path of the task library
  // The tasks to run, each on six threads of its own: one per --task, else
  // the one of --task-no and --task-id.
  std::vector<HostTask> tasks = {HostTask{}};
  int threads = 6;                  // the answer to the thread-count question
  std::string connection_string;    // GBK; never printed
  bool shared_memory = true;        // false: 0x533 answers 0, the task asks with 0x4CE
  bool offscreen = false;           // no display; host-log lines also go to stdout
  std::optional<double> run_for;    // seconds until the stop message
  QString screenshot;               // PNG of the host window, empty for none
  double screenshot_after = 1.0;    // seconds
  bool screenshot_at_stop = false;  // instead: when the stop is asked for, before it is sent
  // Print the tasks' monitor windows and, whenever it changes, what the
  // monitor's grid shows (MonitorText).
  bool print_monitor = false;
};

struct ParsedOptions {
  std::optional<HostOptions> options;  // nullopt: exit with `exit_code` after printing `output`
  QString output;
  int exit_code = 0;
  bool output_is_error = false;
};

// Parses before the application exists (--offscreen must be known first).
// `executable_dir` is where the default library is looked for.
ParsedOptions ParseHostOptions(const QStringList& arguments, const QString& executable_dir);

}  // namespace kestrel::xferhost
