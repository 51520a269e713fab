// What one run of e2e_bench is asked to do, and its command line. A new
// option is a field here and a line in AddBenchOptions; the run reads the
// fields.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace kestrel::bench {

struct BenchOptions {
  std::size_t requests = 1000000;
  double rate = 10000;  // requests a second offered; 0 as fast as possible
  int idle_seconds = 60;
  int cores = 0;  // 0: not pinned
  std::string work_dir;
  bool default_pacing = false;
  bool count_syscalls = true;
  // Which builds run: the Linux one, the Windows one under Wine, or both one
  // after the other on the same load.
  bool win32 = false;
  bool both = false;
  std::string win32_build_dir;  // default: build/win32 of the source tree
  std::string wine_run;         // default: tests/support/wine/wine-run of the source tree
  // Back-pressure: the client stand-in executes nothing until this many
  // requests wait (0: no hold); the AR simulator reads no answer for this
  // many seconds from the first request on; the task's iMaxWaiting (-1: the
  // task's default).
  std::size_t hold = 0;
  double server_stall_s = 0;
  int max_waiting = -1;
  // Handled records in each day file before the start, as a finished
  // morning leaves them; and the host stopped and started again this many
  // seconds into the load (0: not).
  std::size_t prefill = 0;
  double restart_at = 0;
};

void AddBenchOptions(CLI::App& app, BenchOptions& options);

}  // namespace kestrel::bench
