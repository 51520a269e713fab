// The forwarding path end to end under load: the chain of tests/support/e2e
// with both pacing delays set to 0, kestrel-arserver --load sending the
// templates of load.scn, every answer checked. One run reports the answers a
// second and the latency percentiles (the AR server's figures), the task's
// CPU per request by thread, its system calls per request by thread (perf),
// its memory along the way, its CPU use over a quiet period with the server
// connected and no requests (idle.scn), and the simulators' CPU per request.
// --win32 runs the Windows build (kestrel-xferhost.exe, kestrel.dll under
// Wine) instead, with the wineserver's CPU and round trips per request;
// --both runs the two one after the other and prints them side by side.
// --cores N pins the whole chain (this program and every child) to N
// processors.
//
//   e2e_bench [--requests N] [--rate R] [--idle-seconds S] [--default-pacing]
//             [--cores N] [--win32 | --both] [--work-dir DIR]
#include <sched.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "BenchOptions.h"
#include "BenchRun.h"
#include "support/TempDir.h"

namespace {

namespace bench = kestrel::bench;

// The first `cores` processors this process may run on; the chain's programs
// inherit the mask. Returns the processor numbers.
std::vector<int> PinToCores(int cores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
    throw std::runtime_error("sched_getaffinity failed");
  }
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  std::vector<int> chosen;
  for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(chosen.size()) < cores; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &pinned);
    chosen.push_back(cpu);
  }
  if (static_cast<int>(chosen.size()) < cores) {
    throw std::runtime_error("only " + std::to_string(chosen.size()) + " processors are allowed");
  }
  if (sched_setaffinity(0, sizeof(pinned), &pinned) != 0) {
    throw std::runtime_error("sched_setaffinity failed");
  }
  return chosen;
}

std::string Shown(const std::optional<double>& value, int precision = 1) {
  if (!value) return "-";
  std::ostringstream text;
  text << std::fixed << std::setprecision(precision) << *value;
  return text.str();
}

// The two builds' main figures in one table.
void PrintSideBySide(const bench::BenchFigures& linux_build, const bench::BenchFigures& windows) {
  const auto row = [](const std::string& name, const std::string& a, const std::string& b) {
    std::cout << std::left << std::setw(40) << name << std::right << std::setw(14) << a
              << std::setw(14) << b << "\n";
  };
  std::cout << "side by side, the same load\n";
  row("", "Linux", "Windows/Wine");
  row("verdict", linux_build.verdict == 0 ? "all right" : "WRONG",
      windows.verdict == 0 ? "all right" : "WRONG");
  row("answers/s", Shown(linux_build.answers_per_s, 0), Shown(windows.answers_per_s, 0));
  row("latency p50 ms", Shown(linux_build.p50_ms), Shown(windows.p50_ms));
  row("latency p99 ms", Shown(linux_build.p99_ms), Shown(windows.p99_ms));
  row("task CPU per request us", Shown(linux_build.task_cpu_us), Shown(windows.task_cpu_us));
  row("wineserver CPU per request us", "-", Shown(windows.server_cpu_us));
  std::optional<double> windows_total;
  if (windows.server_cpu_us) windows_total = windows.task_cpu_us + *windows.server_cpu_us;
  row("CPU per request us, all", Shown(linux_build.task_cpu_us), Shown(windows_total));
  row("system calls per request", Shown(linux_build.syscalls_per_request),
      Shown(windows.syscalls_per_request));
  row("wineserver round trips per request", "-", Shown(windows.round_trips_per_request, 2));
  row("largest resident MB", Shown(linux_build.peak_rss_kb / 1024.0),
      Shown(windows.peak_rss_kb / 1024.0));
  row("idle % of a core", Shown(linux_build.idle_percent, 3), Shown(windows.idle_percent, 3));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"End-to-end benchmark of the forwarding path"};
  bench::BenchOptions options;
  bench::AddBenchOptions(app, options);
  CLI11_PARSE(app, argc, argv);
  if (!std::getenv("KESTREL_BIN_DIR")) setenv("KESTREL_BIN_DIR", KESTREL_BIN_DIR, 1);

  try {
    std::string pinned = "not pinned";
    if (options.cores > 0) {
      pinned = "pinned to processors";
      for (int cpu : PinToCores(options.cores)) pinned += " " + std::to_string(cpu);
    }
    std::unique_ptr<kestrel::test::TempDir> temp;
    std::string work_dir = options.work_dir;
    if (work_dir.empty()) {
      temp = std::make_unique<kestrel::test::TempDir>();
      work_dir = temp->path();
    }
    std::vector<bench::Build> builds;
    if (options.both || !options.win32) builds.push_back(bench::Build::kLinux);
    if (options.both || options.win32) builds.push_back(bench::Build::kWindows);
    std::vector<bench::BenchFigures> figures;
    for (const bench::Build build : builds) {
      const std::string dir = options.both
                                  ? work_dir + (build == bench::Build::kLinux ? "/linux" : "/win32")
                                  : work_dir;
      figures.push_back(bench::RunBench(options, build, dir, pinned));
    }
    if (figures.size() == 2) PrintSideBySide(figures[0], figures[1]);
    if (temp == nullptr) std::cout << "files and logs in " << work_dir << "\n";
    int verdict = 0;
    for (const auto& f : figures) verdict = verdict != 0 ? verdict : f.verdict;
    return verdict;
  } catch (const std::exception& e) {
    std::cerr << "e2e_bench: " << e.what() << "\n";
    return 1;
  }
}
