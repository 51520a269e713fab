// One run of the end-to-end benchmark on one build: the chain started, the
// idle period and the load measured, the figures printed as they come and
// returned for a side-by-side table.
#pragma once

#include <optional>
#include <string>

#include "BenchOptions.h"

namespace kestrel::bench {

enum class Build { kLinux, kWindows };

std::string BuildName(Build build);

struct BenchFigures {
  int verdict = 1;  // kestrel-arserver's exit code, 0: every answer right
  std::optional<double> answers_per_s;
  std::optional<double> p50_ms, p99_ms;
  double task_cpu_us = 0;  // per request, first request to last answer
  std::optional<double> syscalls_per_request;
  std::optional<double> server_cpu_us;            // the wineserver's, per request
  std::optional<double> round_trips_per_request;  // to the wineserver
  long peak_rss_kb = 0;
  std::optional<double> idle_percent;  // of one core
};

// `work_dir` exists or is made; `pinned` says how the chain is pinned.
// Throws std::runtime_error when the chain does not start.
BenchFigures RunBench(const BenchOptions& options, Build build, const std::string& work_dir,
                      const std::string& pinned);

}  // namespace kestrel::bench
