#include "BenchRun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "Prefill.h"
#include "ProcessSample.h"
#include "SyscallCount.h"
#include "WineSession.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "support/e2e/Chain.h"

namespace kestrel::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Source(const std::string& path) { return std::string(KESTREL_SOURCE_DIR) + "/" + path; }

// The roles behind the host's worker threads.
std::string ThreadLabel(const std::string& name) {
  // The keys must equal the sampled thread names exactly. A thread that is not listed is still
  // shown, under its own name.
  static const std::map<std::string, std::string> roles = {
      {"worker 1", "worker 1, request writer"},     {"worker 2", "worker 2, answer sender"},
      {"worker 3", "worker 3, state monitor"},      {"worker 4", "worker 4, reply matcher"},
      {"worker 5", "worker 5, answer-file reader"}, {"worker 6", "worker 6, target-file reader"},
      {"q7sdk io", "q7sdk io, receive and send"},   {"task log", "task log writer"},
  };
  const auto it = roles.find(name);
  return it == roles.end() ? name : it->second;
}

// A table row per thread (largest first) and the total, `scale` units each;
// returns the total.
double PrintPerThread(const std::string& title, const std::map<std::string, double>& by_thread,
                      double scale, const std::string& unit, int precision = 1) {
  // The map is ordered by thread name, so its entries are copied to a vector that can be sorted by
  // value.
  std::vector<std::pair<std::string, double>> rows(by_thread.begin(), by_thread.end());
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  // The total is summed before small rows are dropped, so the printed rows can add up to slightly
  // less than the heading says.
  double total = 0;
  for (const auto& [name, value] : rows) total += value;
  std::cout << title << ": " << std::fixed << std::setprecision(precision) << total * scale << " "
            << unit << "\n";
  for (const auto& [name, value] : rows) {
    // Skips a row that would round to zero at this precision: below 0.05 with one decimal, below
    // 0.005 with two.
    if (value * scale < 0.5 * std::pow(10.0, -precision)) continue;
    std::cout << "    " << std::left << std::setw(32) << ThreadLabel(name) << std::right
              << std::setw(9) << std::setprecision(precision) << value * scale << "\n";
  }
  return total * scale;
}

// Returns the first capture group of the first match as a number, or nothing when the text does
// not match. The pattern therefore needs a group, and that group must hold something std::stod can
// read, or it throws.
std::optional<double> Figure(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
  return std::stod(m[1]);
}

// The sender ids of prefilled records: far from the load's (1,000,000 on).
constexpr int kPrefillSenderBase = 100000000;

// The size of a file, 0 when there is none.
std::uintmax_t SizeOf(const std::string& path) {
  // The error_code overload reports a missing file through `error` instead of throwing, which
  // makes 0 a usable starting offset for a log that does not exist yet.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// Waits until `path` holds `text` after its first `from` bytes; false at the
// deadline.
bool WaitForTextAfter(const std::string& path, std::uintmax_t from, const std::string& text,
                      Clock::time_point deadline) {
  // Gathers everything read so far. With `from` 1000 and 300 bytes read in the first pass, the
  // next pass seeks to 1300 and reads just the new bytes. The search covers the whole tail, so a
  // text that was half written at one pass is still found at the next. A file that cannot be
  // opened yet adds nothing and is tried again.
  std::string tail;
  while (Clock::now() < deadline) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from + tail.size()));
    tail.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (tail.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Stops the host, starts it again and waits for its login and its first
// answer; prints the three times.
void RestartHost(test::TChain& chain, const std::string& answered_text) {
  const std::string com_log =
      chain.TaskLogDir() + "/KESTREL_COM_" + platform::FormatDate(platform::LocalNow()) + ".log";
  const auto stop_asked = Clock::now();
  chain.StopHost();
  const auto stopped = Clock::now();
  // Taken after the stop and before the start: answers logged by the old process lie before this
  // offset and cannot pass for the first answer of the new one.
  const std::uintmax_t com_before = SizeOf(com_log);
  chain.StartHost();
  const auto started = Clock::now();
  // One limit of 120 s covers both waits, so a slow login leaves less time for the first answer.
  const auto deadline = started + 120s;
  // The host's log line of the login (the AR server says nothing when a
  // client comes back).
  const std::string login_line = "AR连接成功";
  // The login line is looked for as UTF-8 and as GBK, so either encoding of the host's output will
  // do.
  while (chain.Host().Stdout().find(login_line) == std::string::npos &&
         chain.Host().Stdout().find(platform::Utf8ToGbk(login_line)) == std::string::npos) {
    // WaitForExit is also the pause between two looks, and it ends the wait early when the host
    // has died.
    if (Clock::now() > deadline || chain.Host().WaitForExit(2ms)) {
      throw std::runtime_error("the restarted host did not log in:\n" + chain.Host().Stdout() +
                               chain.Host().Stderr());
    }
  }
  const auto logged_in = Clock::now();
  if (!WaitForTextAfter(com_log, com_before, answered_text, deadline)) {
    throw std::runtime_error("the restarted host sent no answer");
  }
  const auto first_answer = Clock::now();
  std::cout << std::fixed << std::setprecision(0) << "  restart: the stop took "
            << Ms(stopped - stop_asked) << " ms, the start to the login " << Ms(logged_in - started)
            << " ms, the login to the first answer " << Ms(first_answer - logged_in) << " ms"
            << std::endl;
}

double Total(const std::map<std::string, double>& by_thread) {
  double total = 0;
  for (const auto& [name, n] : by_thread) total += n;
  return total;
}

}  // namespace

std::string BuildName(Build build) {
  return build == Build::kLinux ? "Linux build" : "Windows build under Wine";
}

// Failures to get the chain going end in a std::runtime_error, whereas wrong or missing answers
// come back as a nonzero verdict in the figures. `pinned` is text for the printout; nothing is
// pinned here.
BenchFigures RunBench(const BenchOptions& options, Build build, const std::string& work_dir,
                      const std::string& pinned) {
  BenchFigures figures;
  const bool on_wine = build == Build::kWindows;
  // Stays null for the Linux build, and the code below tests it before using wineserver figures.
  // It is declared before the chain so that, also when an exception is thrown, the chain is
  // destroyed first and the Wine session after it.
  std::unique_ptr<WineSession> wine;
  test::ChainSettings settings;
  settings.work_dir = work_dir;
  settings.scenario = Source("bench/e2e/idle.scn");
  settings.accounts = Source("scripts/demo-data/accounts.txt");
  if (!options.default_pacing) {
    settings.task_settings = {{"iNoReqWait", "10"}, {"iReqSendedWait", "0"}};
  }
  // A 0 is passed on as well; only the unset value of -1 leaves the task its own limit.
  if (options.max_waiting >= 0) {
    settings.task_settings.emplace_back("iMaxWaiting", std::to_string(options.max_waiting));
  }
  settings.norv_args = {"--poll-ms", "5"};
  if (on_wine) {
    // A relative directory from the command line is resolved here against the bench's current
    // directory, before it is handed to other processes.
    const std::string build_dir = fs::absolute(
        options.win32_build_dir.empty() ? Source("build/win32") : options.win32_build_dir);
    const std::string wine_run = fs::absolute(
        options.wine_run.empty() ? Source("tests/support/wine/wine-run") : options.wine_run);
    wine = std::make_unique<WineSession>(build_dir, wine_run);
    settings.windows_build_dir = build_dir;
    settings.wine_run = wine_run;
    settings.start_timeout = 120s;
  }
  test::TChain chain(settings);
  if (options.prefill > 0) {
    PrefillDayFiles({chain.RequestFile(), chain.AnswerFile(), chain.TargetFile()}, options.prefill,
                    kPrefillSenderBase);
  }
  // Idle: connected, started, no requests.
  chain.StartArServer();
  // Kept for the load phase: the second AR server must listen on this same port, or the task could
  // not reconnect by itself.
  const int port = chain.ArPort();
  chain.StartNorv();
  // Waiting here, before the host starts, keeps the client's pass over old records out of the
  // host's start-up and of the idle figures.
  if (options.prefill > 0) {
    // The client stand-in's own pass over the records it executed before.
    if (!chain.Norv().WaitForLineContaining("norv: first poll", 120s)) {
      throw std::runtime_error("kestrel-norv did not finish its first poll");
    }
    for (const std::string& line : chain.Norv().StdoutLines()) {
      if (line.rfind("norv: first poll", 0) == 0) std::cout << "  " << line << std::endl;
    }
  }
  chain.StartHost();
  // Started once the idle scenario's one request has its answer.
  const auto deadline = Clock::now() + settings.start_timeout;
  // Converted because the log is compared byte for byte as GBK. SenderID[1] picks out the answer
  // to the idle scenario's request.
  const std::string answered = platform::Utf8ToGbk("Send营业部号[8]SenderID[1]功能号");
  while (chain.TaskLog("COM").find(answered) == std::string::npos) {
    if (Clock::now() > deadline || chain.Host().WaitForExit(20ms)) {
      throw std::runtime_error("the task did not answer:\n" + chain.Host().Stdout() +
                               chain.Host().Stderr());
    }
  }
  // Under Wine the host's process is wine-run's: the script runs Wine in
  // its place.
  pid_t task = chain.Host().pid();
  // The 0 is a placeholder without Wine and is never sampled, as the samples of `server` depend on
  // `wine`.
  const pid_t server = wine ? wine->ServerPid() : 0;
  std::cout << BuildName(build) << ": " << std::thread::hardware_concurrency()
            << " hardware threads, " << pinned << "; task pid " << task;
  if (wine) std::cout << ", wineserver pid " << server;
  std::cout << ", pacing " << (options.default_pacing ? "of the seed" : "0") << std::endl;
  // Printed again in the summary. With --idle-seconds 0 this text stands and idle_percent is left
  // unset.
  std::string idle_line = "idle: not measured";
  if (options.idle_seconds > 0) {
    std::this_thread::sleep_for(2s);  // start-up settles
    std::optional<SyscallCount> idle_calls;
    // The counter is opened before the first sample and stopped after the last one, so it spans
    // slightly more than the measured interval.
    if (options.count_syscalls) idle_calls.emplace(task, chain.Path("perf-idle.txt"));
    const ProcessSample before = Sample(task);
    const ProcessSample server_before = wine ? Sample(server) : ProcessSample{};
    std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
    const ProcessSample after = Sample(task);
    const ProcessSample server_after = wine ? Sample(server) : ProcessSample{};
    const auto calls = idle_calls ? idle_calls->Stop() : std::nullopt;
    // CPU seconds over wall seconds: 0.3 CPU s in 60 s gives 0.5 % of one core. Several busy
    // threads together could exceed 100 %.
    figures.idle_percent = 100.0 * (after.cpu_s - before.cpu_s) / options.idle_seconds;
    std::ostringstream line;
    line << "idle: " << std::fixed << std::setprecision(3) << after.cpu_s - before.cpu_s
         << " CPU s over " << options.idle_seconds << " s = " << *figures.idle_percent
         << " % of one core";
    if (wine) {
      line << " (wineserver "
           << 100.0 * (server_after.cpu_s - server_before.cpu_s) / options.idle_seconds << " %)";
    }
    if (calls) {
      line << ", " << std::setprecision(1) << Total(*calls) / options.idle_seconds
           << " system calls a second";
    }
    idle_line = line.str();
    std::cout << idle_line << std::endl;
  }

  // Load: the server comes back on the same port with the load; the task
  // reconnects by itself.
  chain.KillArServer();
  if (options.hold > 0) {
    // The idle request is answered; the client now holds the load's requests.
    chain.StopNorv();
    chain.StartNorv({"--hold", std::to_string(options.hold)});
  }
  // A stream prints the default rate as "10000", where std::to_string would give "10000.000000".
  // The same text goes to the AR server and into the headings.
  std::ostringstream rate_text;
  rate_text << options.rate;
  // A held client drains its backlog after the last request was sent.
  const int answer_timeout_s = options.hold > 0 ? 120 : 30;
  std::vector<std::string> load_args = {
      "--load",    std::to_string(options.requests), "--rate",        rate_text.str(),
      "--timeout", std::to_string(answer_timeout_s), "--wait-client", "60"};
  if (options.server_stall_s > 0) {
    load_args.insert(load_args.end(), {"--stall-reading", std::to_string(options.server_stall_s)});
  }
  // A flood is held below the task's iMaxWaiting, which refuses requests
  // beyond it rightly but would end the run with a wrong verdict.
  if (options.rate == 0 && options.max_waiting < 0) {
    // An explicit --max-waiting leaves this cap off, so that a flood can reach the limit under
    // test.
    load_args.insert(load_args.end(), {"--max-in-flight", "50000"});
  }
  chain.StartArServer(port, Source("bench/e2e/load.scn"), load_args);
  if (!chain.ArServer().WaitForLineContaining("logged in", 60s)) {
    throw std::runtime_error("the task did not log in again");
  }
  // The AR server sends its first request now.
  const auto load_start_time = Clock::now();
  // A restart ends the task's process: its CPU and calls are not followed
  // across it.
  const bool restarts = options.restart_at > 0;
  std::optional<SyscallCount> load_calls;
  if (options.count_syscalls && !restarts) {
    // Counting is bound to the task's current process id, so it must begin after the id is known
    // and cannot follow a new process.
    load_calls.emplace(task, chain.Path("perf-load.txt"));
  }
  std::unique_ptr<ServerRoundTrips> round_trips;
  if (wine && options.count_syscalls && !restarts) {
    round_trips = std::make_unique<ServerRoundTrips>(task, chain.Path("perf-round-trips.data"));
  }
  // Read only now, because the AR server, and with --hold the client too, was started again after
  // the idle phase and has a new process id.
  const pid_t arserver = chain.ArServer().pid();
  const pid_t norv = chain.Norv().pid();
  // These are the baselines for the load: later CPU figures are a sample less its baseline, which
  // leaves out start-up and the idle phase.
  const ProcessSample load_start = Sample(task);
  const ProcessSample arserver_start = Sample(arserver);
  const ProcessSample norv_start = Sample(norv);
  const ProcessSample server_start = wine ? Sample(server) : ProcessSample{};
  const std::string load_text =
      std::to_string(options.requests) + " requests, " +
      (options.rate > 0 ? rate_text.str() + " a second offered" : "as fast as possible");
  std::cout << "load: " << load_text << std::endl;
  // A sample a second; the AR server's progress lines (every 5 s) get the
  // task's resident size and CPU beside them.
  struct Samples {
    // The samples are built by aggregate initialisation, so the order of these fields must match
    // the braces in the push_back calls below.
    Clock::time_point when;
    ProcessSample task, arserver, norv, server;
  };
  std::vector<Samples> samples;
  std::size_t progress_seen = 0;
  std::optional<int> verdict;
  const auto take_sample = [&] {
    samples.push_back({Clock::now(), Sample(task), Sample(arserver), Sample(norv),
                       wine ? Sample(server) : ProcessSample{}});
  };
  // The task's resident size at the last sample before the client ended its
  // hold (the next one may already count the drain's replies).
  long held_rss_kb = 0;
  bool restarted = false;
  // The wait is the loop's pause as well: 20 ms while a restart is due, so that it happens close
  // to the time asked for, otherwise 1 s. The condition tests whether an exit code is present, not
  // its value, so a code of 0 also ends the loop.
  while (!(verdict = chain.WaitForArServer(restarts && !restarted ? 20ms : 1s))) {
    if (restarts && !restarted &&
        std::chrono::duration<double>(Clock::now() - load_start_time).count() >=
            options.restart_at) {
      RestartHost(chain, platform::Utf8ToGbk("Send营业部号["));
      // The restart made a new process; samples taken with the old id would no longer describe the
      // host.
      task = chain.Host().pid();
      restarted = true;
    }
    take_sample();
    if (options.hold > 0 && held_rss_kb == 0 &&
        chain.Norv().Stdout().find("norv: held until") != std::string::npos) {
      // Takes the sample before the newest: with five samples, index 3. With a single sample it
      // falls back to index 0. The 0 in held_rss_kb means "not taken yet", which keeps later
      // passes from overwriting it.
      held_rss_kb = samples[samples.size() >= 2 ? samples.size() - 2 : 0].task.rss_kb;
    }
    // Returns the output from its beginning again, so progress_seen remembers how far earlier
    // passes got and no progress line is printed twice.
    const std::vector<std::string> lines = chain.ArServer().StdoutLines();
    for (; progress_seen < lines.size(); ++progress_seen) {
      const std::string& line = lines[progress_seen];
      if (line.rfind("sent ", 0) != 0) continue;
      const Samples& s = samples.back();
      std::cout << "  " << line << "; task resident " << Mb(s.task.rss_kb) << ", CPU " << std::fixed
                << std::setprecision(1) << s.task.cpu_s - load_start.cpu_s << " s";
      if (wine) std::cout << ", wineserver CPU " << s.server.cpu_s - server_start.cpu_s << " s";
      std::cout << std::endl;
    }
  }
  // The counters run until the AR server's exit is noticed, whereas the CPU figures below end near
  // the last answer.
  const auto calls = load_calls ? load_calls->Stop() : std::nullopt;
  const auto trips = round_trips ? round_trips->Stop() : std::nullopt;
  // The AR server has ended: its last sample stands for it.
  samples.push_back({Clock::now(), Sample(task),
                     samples.empty() ? arserver_start : samples.back().arserver, Sample(norv),
                     wine ? Sample(server) : ProcessSample{}});
  const std::string out = chain.ArServer().Stdout();
  std::istringstream report(out);
  // Turns true at the first line starting with "function " and stays so: that line and all after
  // it are echoed. Lines starting with "line " are echoed wherever they stand.
  bool table = false;
  for (std::string line; std::getline(report, line);) {
    if (line.rfind("function ", 0) == 0) table = true;
    if (table || line.rfind("line ", 0) == 0) std::cout << "  " << line << "\n";
  }
  // The task's CPU up to its last answer ("answered in S s" counts from the
  // first request), not the AR server's wait for answers that never came.
  const double answered_s = Figure(out, R"(answered in ([0-9.]+) s)").value_or(1e9);
  // Picks the first sample at or after the last answer. With "answered in 100.4 s" and samples at
  // 100 s and 101 s, it is the one at 101 s, so the figure may include a short quiet stretch.
  // Without such a line, 1e9 is beyond any sample and the final one stays chosen. The pointer goes
  // into the vector, so no sample may be added from here on.
  const Samples* at_last_answer = &samples.back();
  for (const Samples& s : samples) {
    if (std::chrono::duration<double>(s.when - load_start_time).count() >= answered_s) {
      at_last_answer = &s;
      break;
    }
  }
  // Peaks between two samples are missed here, which is why the kernel's own high-water mark is
  // printed beside this figure later.
  for (const Samples& s : samples)
    figures.peak_rss_kb = std::max(figures.peak_rss_kb, s.task.rss_kb);
  const double n = static_cast<double>(options.requests);
  // Turns CPU seconds for the whole load into microseconds per request: 50 CPU s over 1,000,000
  // requests is 50 us. The divisor is the number of requests asked for, not of answers received.
  const double micro = 1e6 / n;

  std::cout << "\nsummary, " << BuildName(build) << " (" << load_text << ", " << pinned << ")\n";
  figures.answers_per_s = Figure(out, R"(throughput: ([0-9.]+) answers/s)");
  std::cout << "answers/s: "
            << (figures.answers_per_s ? std::to_string(*figures.answers_per_s) : "?") << "\n";
  std::smatch latency;
  if (std::regex_search(out, latency, std::regex(R"(latency ms: (.*))"))) {
    std::cout << "latency ms: " << latency[1] << "\n";
  }
  figures.p50_ms = Figure(out, R"(latency ms: p50 ([0-9.]+))");
  // The space after "p99" keeps the pattern from matching a longer percentile such as p99.9. The
  // dot does not match a line end, so the search stays on the latency line.
  figures.p99_ms = Figure(out, R"(latency ms: .* p99 ([0-9.]+))");
  const ProcessSample& end = at_last_answer->task;
  // The CPU counters of two different processes cannot be subtracted from each other.
  if (restarted) {
    std::cout << "task CPU per request: not measured across a restart\n";
  } else {
    figures.task_cpu_us = PrintPerThread("task CPU per request (first request to last answer)",
                                         ThreadCpuBetween(load_start, end), micro, "us");
  }
  if (wine) {
    figures.server_cpu_us = (at_last_answer->server.cpu_s - server_start.cpu_s) * micro;
    std::cout << "wineserver CPU per request: " << std::setprecision(1) << *figures.server_cpu_us
              << " us; host + wineserver " << figures.task_cpu_us + *figures.server_cpu_us
              << " us\n";
  }
  if (calls) {
    // Here the scale is a plain division by the requests: 5,000,000 calls over 1,000,000 requests
    // print as 5.0.
    figures.syscalls_per_request = PrintPerThread("system calls per request", *calls, 1.0 / n, "");
  } else {
    std::cout << "system calls per request: not counted"
              << (options.count_syscalls ? " (needs perf)" : " (--no-syscall-count)") << "\n";
  }
  if (trips) {
    // Two decimals, so threads with as little as 0.005 round trips per request still get a row.
    figures.round_trips_per_request =
        PrintPerThread("wineserver round trips per request", *trips, 1.0 / n, "", 2);
  } else if (wine) {
    std::cout << "wineserver round trips per request: not counted"
              << (options.count_syscalls ? " (needs perf)" : " (--no-syscall-count)") << "\n";
  }
  // VmHWM counts from the start of the process, so it can be above the largest sample and can stem
  // from before the load.
  std::cout << std::setprecision(1) << "task memory: resident " << Mb(load_start.rss_kb)
            << " at the start, " << Mb(samples.back().task.rss_kb) << " at the end, largest sample "
            << Mb(figures.peak_rss_kb) << ", peak (VmHWM) " << Mb(samples.back().task.peak_kb)
            << "\n";
  if (options.hold > 0) {
    // The task gives a backlog's memory back once its answers have stopped
    // for a second.
    std::this_thread::sleep_for(3s);
    const ProcessSample drained = Sample(task);
    // Growth in kB times 1024, shared among the held requests: from 50,000 kB to 150,000 kB with
    // 100,000 waiting is 1024 B each. Converting to double first lets the difference go below
    // zero.
    const double share = (static_cast<double>(held_rss_kb) - load_start.rss_kb) * 1024.0 /
                         static_cast<double>(options.hold);
    std::cout << std::setprecision(0) << "held until " << options.hold
              << " requests waited: resident growth per waiting request " << share
              << " B (the sample at the hold's end less the start); 3 s after the drain "
              << std::setprecision(1)
              << (static_cast<double>(drained.rss_kb) - load_start.rss_kb) / 1024.0
              << " MB above the start\n";
  }
  // What the task's host log said of requests beyond iMaxWaiting and of
  // answers kept for a full send queue.
  for (const std::string& line : chain.Host().StdoutLines()) {
    // The inner loop stops at the first phrase found, so a host line that contains two of them is
    // printed once.
    for (const char* part : {"等待应答的请求已达上限", "等待应答的请求已低于上限", "应答发送受阻",
                             "应答恢复发送", "应答未能发送"}) {
      if (line.find(part) != std::string::npos) {
        std::cout << "host log: " << line << "\n";
        break;
      }
    }
  }
  std::cout << idle_line << "\n";
  std::cout << "simulators' CPU per request: kestrel-arserver " << std::setprecision(1)
            << (at_last_answer->arserver.cpu_s - arserver_start.cpu_s) * micro
            << " us, kestrel-norv " << (at_last_answer->norv.cpu_s - norv_start.cpu_s) * micro
            << " us\n";
  // The host had to live until here, because the sample after the drain reads its process. The
  // outputs are saved after both stops.
  chain.StopHost();
  chain.StopNorv();
  chain.SaveOutputs();
  // Holds a value for certain, since the sampling loop ends only once the AR server's exit code is
  // there.
  figures.verdict = *verdict;
  std::cout << "verdict: " << (*verdict == 0 ? "every answer right" : "answers wrong or missing")
            << " (kestrel-arserver exit " << *verdict << ")\n"
            << std::endl;
  return figures;
}

}  // namespace kestrel::bench
