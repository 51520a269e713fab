// System calls of a running process, per thread, counted by `perf stat` on
// a trace point (every call: raw_syscalls:sys_enter; one call with a filter
// on its arguments: syscalls:sys_enter_read and "count == 64") from Start to
// Stop. Without perf (or without the right to trace) the count is simply not
// available.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/host/HostProcess.h"

namespace kestrel::bench {

class SyscallCount {
 public:
  // Starts counting the threads that `pid` has now; `out_file` receives
  // perf's figures.
  SyscallCount(pid_t pid, std::string out_file, std::string event = "raw_syscalls:sys_enter",
               std::string filter = "");
  ~SyscallCount();

  // Stops counting; the calls by thread name, nullopt when perf counted nothing.
  std::optional<std::map<std::string, double>> Stop();

 private:
  std::string out_file_;
  std::string event_;
  std::unique_ptr<test::HostProcess> perf_;
};

}  // namespace kestrel::bench
