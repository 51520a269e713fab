// The command line of the native Windows host, without any window toolkit:
// the same options and exit codes as the Qt host on Linux.
//
// Thread safety: plain functions and data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/HostContract.h"
#include "xferhost/HostTask.h"

namespace kestrel::xferhost {

struct HostCommandLine {
  std::string library;  // path of the task library (UTF-8)
  // The tasks to run, each on six threads of its own: one per --task, else
  // the one of --task-no and --task-id.
  std::vector<HostTask> tasks = {HostTask{}};
  int threads = 6;                  // the answer to the thread-count question
  std::string connection_string;    // GBK; never printed
  bool shared_memory = true;        // false: 0x533 answers 0, the task asks with 0x4CE
  bool headless = false;            // the host window stays hidden
  std::optional<double> run_for;    // seconds until the stop message
  std::string screenshot;           // PNG of the host window (UTF-8 path), empty for none
  double screenshot_after = 1.0;    // seconds
  bool screenshot_at_stop = false;  // instead: when the stop is asked for, before it is sent
  bool monitor_standalone = false;  // the monitor window on its own instead of embedded
  // Print the tasks' monitor windows and, whenever it changes, what the
  // monitor's grid shows (MonitorText).
  bool print_monitor = false;
  // Load, run, stop (--run-for) and unload the task this many times in this
  // process, with the process's figures after each unload.
  int cycles = 1;
  // The worker threads stay in a pool past each unload and run the next load.
  bool keep_threads = false;
};

struct ParsedCommandLine {
  std::optional<HostCommandLine> options;  // nullopt: exit with `exit_code` after `output`
  std::string output;                      // UTF-8, ends with a line break
  int exit_code = 0;                       // kExitDone after --help, kExitUsage for bad options
  bool output_is_error = false;
};

// `arguments` without the program name, UTF-8. `default_library` is the task
// library beside the program. A connection-string file is read here (its
// first line); its text and the option's are UTF-8 and become GBK.
ParsedCommandLine ParseHostCommandLine(const std::vector<std::string>& arguments,
                                       const std::string& default_library);

}  // namespace kestrel::xferhost
