// The forwarding path end to end under load: the chain of tests/support/e2e
// with both pacing delays set to 0, kestrel-arserver --load sending the
// templates of load.scn, every answer checked. One run reports the answers a
// second and the latency percentiles (the AR server's figures), the task's
// CPU per request by thread, its system calls per request by thread (perf),
// its memory along the way, its CPU use over a quiet period with the server
// connected and no requests (idle.scn), and the simulators' CPU per request.
// --cores N pins the whole chain (this program and every child) to N
// processors.
//
//   e2e_bench [--requests N] [--rate R] [--idle-seconds S] [--default-pacing]
//             [--cores N] [--work-dir DIR]
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "ProcessSample.h"
#include "SyscallCount.h"
#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/e2e/Chain.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kestrel::bench::ProcessSample;
using kestrel::bench::Sample;
namespace bench = kestrel::bench;

std::string Source(const std::string& path) { return std::string(KESTREL_SOURCE_DIR) + "/" + path; }

// The roles behind the host's worker threads.
std::string ThreadLabel(const std::string& name) {
  static const std::map<std::string, std::string> roles = {
      {"worker 1", "worker 1, request writer"},     {"worker 2", "worker 2, answer sender"},
      {"worker 3", "worker 3, state monitor"},      {"worker 4", "worker 4, reply matcher"},
      {"worker 5", "worker 5, answer-file reader"}, {"worker 6", "worker 6, target-file reader"},
      {"q7sdk io", "q7sdk io, receive and send"},   {"task log", "task log writer"},
  };
  const auto it = roles.find(name);
  return it == roles.end() ? name : it->second;
}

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

// A table row per thread (largest first) and the total, `per` units each.
void PrintPerThread(const std::string& title, const std::map<std::string, double>& by_thread,
                    double scale, const std::string& unit) {
  std::vector<std::pair<std::string, double>> rows(by_thread.begin(), by_thread.end());
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  double total = 0;
  for (const auto& [name, value] : rows) total += value;
  std::cout << title << ": " << std::fixed << std::setprecision(1) << total * scale << " " << unit
            << "\n";
  for (const auto& [name, value] : rows) {
    if (value * scale < 0.05) continue;
    std::cout << "    " << std::left << std::setw(32) << ThreadLabel(name) << std::right
              << std::setw(9) << std::setprecision(1) << value * scale << "\n";
  }
}

std::optional<double> Figure(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
  return std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"End-to-end benchmark of the forwarding path"};
  std::size_t requests = 1000000;
  double rate = 10000;
  int idle_seconds = 60;
  int cores = 0;
  std::string work_dir;
  bool default_pacing = false;
  bool count_syscalls = true;
  app.add_flag("--default-pacing", default_pacing,
               "keep the seed's pacing delays (iNoReqWait 100, iReqSendedWait 10) instead of 0");
  app.add_option("--requests", requests, "requests to send (default 1000000)");
  app.add_option("--rate", rate,
                 "requests a second offered, 0 as fast as possible (default 10000)");
  app.add_option("--idle-seconds", idle_seconds,
                 "length of the idle measurement (default 60, 0 skips it)");
  app.add_option("--cores", cores, "pin the whole chain to this many processors (default: all)")
      ->check(CLI::PositiveNumber);
  app.add_flag("!--no-syscall-count", count_syscalls,
               "do not count system calls: the trace point costs the task CPU on each call, "
               "so the CPU figures of a run without it are the task's own");
  app.add_option("--work-dir", work_dir, "work directory (default: a temporary one, removed)");
  CLI11_PARSE(app, argc, argv);
  if (!std::getenv("KESTREL_BIN_DIR")) setenv("KESTREL_BIN_DIR", KESTREL_BIN_DIR, 1);

  try {
    std::string pinned = "not pinned";
    if (cores > 0) {
      pinned = "pinned to processors";
      for (int cpu : PinToCores(cores)) pinned += " " + std::to_string(cpu);
    }
    std::unique_ptr<kestrel::test::TempDir> temp;
    if (work_dir.empty()) {
      temp = std::make_unique<kestrel::test::TempDir>();
      work_dir = temp->path();
    }
    kestrel::test::ChainSettings settings;
    settings.work_dir = work_dir;
    settings.scenario = Source("bench/e2e/idle.scn");
    settings.accounts = Source("scripts/demo-data/accounts.txt");
    if (!default_pacing) settings.task_settings = {{"iNoReqWait", "0"}, {"iReqSendedWait", "0"}};
    settings.norv_args = {"--poll-ms", "5"};
    kestrel::test::TChain chain(settings);
    // Idle: connected, started, no requests.
    chain.StartArServer();
    const int port = chain.ArPort();
    chain.StartNorv();
    chain.StartHost();
    // Started once the idle scenario's one request has its answer.
    const auto deadline = Clock::now() + 60s;
    const std::string answered = kestrel::platform::Utf8ToGbk("Send营业部号[8]SenderID[1]功能号");
    while (chain.TaskLog("COM").find(answered) == std::string::npos) {
      if (Clock::now() > deadline || chain.Host().WaitForExit(20ms)) {
        throw std::runtime_error("the task did not answer:\n" + chain.Host().Stdout());
      }
    }
    const pid_t task = chain.Host().pid();
    std::cout << "machine: " << std::thread::hardware_concurrency() << " hardware threads, "
              << pinned << "; task pid " << task << ", pacing "
              << (default_pacing ? "of the seed" : "0") << std::endl;
    std::string idle_line = "idle: not measured";
    if (idle_seconds > 0) {
      std::this_thread::sleep_for(2s);  // start-up settles
      std::optional<bench::SyscallCount> idle_calls;
      if (count_syscalls) idle_calls.emplace(task, chain.Path("perf-idle.txt"));
      const ProcessSample before = Sample(task);
      std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
      const ProcessSample after = Sample(task);
      const auto calls = idle_calls ? idle_calls->Stop() : std::nullopt;
      std::ostringstream line;
      line << "idle: " << std::fixed << std::setprecision(3) << after.cpu_s - before.cpu_s
           << " CPU s over " << idle_seconds << " s = " << std::setprecision(3)
           << 100.0 * (after.cpu_s - before.cpu_s) / idle_seconds << " % of one core";
      if (calls) {
        double total = 0;
        for (const auto& [name, n] : *calls) total += n;
        line << ", " << std::setprecision(1) << total / idle_seconds << " system calls a second";
      }
      idle_line = line.str();
      std::cout << idle_line << std::endl;
    }

    // Load: the server comes back on the same port with the load; the task
    // reconnects by itself.
    chain.KillArServer();
    std::ostringstream rate_text;
    rate_text << rate;
    chain.StartArServer(port, Source("bench/e2e/load.scn"),
                        {"--load", std::to_string(requests), "--rate", rate_text.str(), "--timeout",
                         "30", "--wait-client", "60"});
    if (!chain.ArServer().WaitForLineContaining("logged in", 60s)) {
      throw std::runtime_error("the task did not log in again");
    }
    // The AR server sends its first request now.
    const auto load_start_time = Clock::now();
    std::optional<bench::SyscallCount> load_calls;
    if (count_syscalls) load_calls.emplace(task, chain.Path("perf-load.txt"));
    const pid_t arserver = chain.ArServer().pid();
    const pid_t norv = chain.Norv().pid();
    const ProcessSample load_start = Sample(task);
    const ProcessSample arserver_start = Sample(arserver);
    const ProcessSample norv_start = Sample(norv);
    std::cout << "load: " << requests << " requests, "
              << (rate > 0 ? rate_text.str() + " a second offered" : "as fast as possible")
              << std::endl;
    // A sample a second; the AR server's progress lines (every 5 s) get the
    // task's resident size and CPU beside them.
    struct Samples {
      Clock::time_point when;
      ProcessSample task, arserver, norv;
    };
    std::vector<Samples> samples;
    std::size_t progress_seen = 0;
    std::optional<int> verdict;
    const auto take_sample = [&] {
      samples.push_back({Clock::now(), Sample(task), Sample(arserver), Sample(norv)});
    };
    while (!(verdict = chain.WaitForArServer(1s))) {
      take_sample();
      const std::vector<std::string> lines = chain.ArServer().StdoutLines();
      for (; progress_seen < lines.size(); ++progress_seen) {
        const std::string& line = lines[progress_seen];
        if (line.rfind("sent ", 0) != 0) continue;
        const ProcessSample& s = samples.back().task;
        std::cout << "  " << line << "; task resident " << bench::Mb(s.rss_kb) << ", CPU "
                  << std::fixed << std::setprecision(1) << s.cpu_s - load_start.cpu_s << " s"
                  << std::endl;
      }
    }
    const auto calls = load_calls ? load_calls->Stop() : std::nullopt;
    // The AR server has ended: its last sample stands for it.
    samples.push_back({Clock::now(), Sample(task),
                       samples.empty() ? arserver_start : samples.back().arserver, Sample(norv)});
    const std::string out = chain.ArServer().Stdout();
    std::istringstream report(out);
    bool table = false;
    for (std::string line; std::getline(report, line);) {
      if (line.rfind("function ", 0) == 0) table = true;
      if (table || line.rfind("line ", 0) == 0) std::cout << "  " << line << "\n";
    }
    // The task's CPU up to its last answer ("answered in S s" counts from the
    // first request), not the AR server's wait for answers that never came.
    const double answered_s = Figure(out, R"(answered in ([0-9.]+) s)").value_or(1e9);
    const Samples* at_last_answer = &samples.back();
    for (const Samples& s : samples) {
      if (std::chrono::duration<double>(s.when - load_start_time).count() >= answered_s) {
        at_last_answer = &s;
        break;
      }
    }
    long peak_rss = 0;
    for (const Samples& s : samples) peak_rss = std::max(peak_rss, s.task.rss_kb);
    const double n = static_cast<double>(requests);
    const double micro = 1e6 / n;

    std::cout << "\nsummary (" << requests << " requests, "
              << (rate > 0 ? rate_text.str() + " a second offered" : "as fast as possible") << ", "
              << pinned << ")\n";
    const auto throughput = Figure(out, R"(throughput: ([0-9.]+) answers/s)");
    std::cout << "answers/s: " << (throughput ? std::to_string(*throughput) : "?") << "\n";
    std::smatch latency;
    if (std::regex_search(out, latency, std::regex(R"(latency ms: (.*))"))) {
      std::cout << "latency ms: " << latency[1] << "\n";
    }
    const ProcessSample& end = at_last_answer->task;
    PrintPerThread("task CPU per request (first request to last answer)",
                   bench::ThreadCpuBetween(load_start, end), micro, "us");
    if (calls) {
      PrintPerThread("system calls per request", *calls, 1.0 / n, "");
    } else {
      std::cout << "system calls per request: not counted"
                << (count_syscalls ? " (needs perf)" : " (--no-syscall-count)") << "\n";
    }
    std::cout << "task memory: resident " << bench::Mb(load_start.rss_kb) << " at the start, "
              << bench::Mb(samples.back().task.rss_kb) << " at the end, largest sample "
              << bench::Mb(peak_rss) << ", peak (VmHWM) " << bench::Mb(samples.back().task.peak_kb)
              << "\n";
    std::cout << idle_line << "\n";
    std::cout << "simulators' CPU per request: kestrel-arserver " << std::setprecision(1)
              << (at_last_answer->arserver.cpu_s - arserver_start.cpu_s) * micro
              << " us, kestrel-norv " << (at_last_answer->norv.cpu_s - norv_start.cpu_s) * micro
              << " us\n";
    chain.StopHost();
    chain.StopNorv();
    chain.SaveOutputs();
    std::cout << "verdict: " << (*verdict == 0 ? "every answer right" : "answers wrong or missing")
              << " (kestrel-arserver exit " << *verdict << ")\n";
    if (temp == nullptr) std::cout << "files and logs in " << work_dir << "\n";
    return *verdict;
  } catch (const std::exception& e) {
    std::cerr << "e2e_bench: " << e.what() << "\n";
    return 1;
  }
}
