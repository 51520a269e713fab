// What /proc tells of a running process: its CPU time and memory, and the
// CPU time of each of its threads by name (the roles name their threads:
// "worker N" for the host's worker threads, "q7sdk io" for the messaging
// library's, "task log" for the log writer).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace kestrel::bench {

struct ProcessSample {
  double cpu_s = 0;  // user + system, every thread
  long rss_kb = 0;
  long peak_kb = 0;  // VmHWM
  // CPU seconds by thread name; threads of one name are added up.
  std::map<std::string, double> thread_cpu_s;
};

// A process that has ended gives an empty sample.
ProcessSample Sample(pid_t pid);

// `after` minus `before`, thread by thread (a thread that came or went counts
// what it has in the sample that holds it).
std::map<std::string, double> ThreadCpuBetween(const ProcessSample& before,
                                               const ProcessSample& after);

std::string Mb(long kb);

}  // namespace kestrel::bench
