// The forwarding path end to end under load: the chain of tests/support/e2e
// with both pacing delays set to 0, kestrel-arserver --load sending the
// templates of load.scn, every answer checked. Reports the sustained answers
// a second and the latency percentiles (the AR server's figures), the task's
// CPU seconds and peak memory during the load with its resident size along
// the way, and the task's CPU use over a quiet period with the server
// connected and no requests (idle.scn).
//
//   e2e_bench [--requests N] [--rate R] [--idle-seconds S] [--default-pacing]
//             [--work-dir DIR]
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/e2e/Chain.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ProcessSample {
  double cpu_s = 0;  // user + system
  long rss_kb = 0;
  long peak_kb = 0;
};

ProcessSample Sample(pid_t pid) {
  ProcessSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks) start at ") ".
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  s.cpu_s = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) s.peak_kb = std::stol(line.substr(6));
  }
  return s;
}

std::string Mb(long kb) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << static_cast<double>(kb) / 1024.0 << " MB";
  return out.str();
}

std::string Source(const std::string& path) { return std::string(KESTREL_SOURCE_DIR) + "/" + path; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"End-to-end benchmark of the forwarding path"};
  std::size_t requests = 1000000;
  double rate = 10000;
  int idle_seconds = 60;
  std::string work_dir;
  bool default_pacing = false;
  app.add_flag("--default-pacing", default_pacing,
               "keep the seed's pacing delays (iNoReqWait 100, iReqSendedWait 10) instead of 0");
  app.add_option("--requests", requests, "requests to send (default 1000000)");
  app.add_option("--rate", rate,
                 "requests a second offered, 0 as fast as possible (default 10000)");
  app.add_option("--idle-seconds", idle_seconds,
                 "length of the idle measurement (default 60, 0 skips it)");
  app.add_option("--work-dir", work_dir, "work directory (default: a temporary one, removed)");
  CLI11_PARSE(app, argc, argv);
  if (!std::getenv("KESTREL_BIN_DIR")) setenv("KESTREL_BIN_DIR", KESTREL_BIN_DIR, 1);

  try {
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
    std::cout << "machine: " << std::thread::hardware_concurrency()
              << " hardware threads; task pid " << task << ", pacing "
              << (default_pacing ? "of the seed" : "0") << std::endl;
    if (idle_seconds > 0) {
      std::this_thread::sleep_for(2s);  // start-up settles
      const ProcessSample before = Sample(task);
      std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
      const ProcessSample after = Sample(task);
      std::cout << "idle: " << std::fixed << std::setprecision(3) << after.cpu_s - before.cpu_s
                << " CPU s over " << idle_seconds << " s = " << std::setprecision(3)
                << 100.0 * (after.cpu_s - before.cpu_s) / idle_seconds << " % of one core\n";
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
    const ProcessSample load_start = Sample(task);
    std::cout << "load: " << requests << " requests, "
              << (rate > 0 ? rate_text.str() + " a second offered" : "as fast as possible")
              << std::endl;
    // A sample a second; the AR server's progress lines (every 5 s) get the
    // task's resident size and CPU beside them.
    std::vector<std::pair<Clock::time_point, ProcessSample>> samples;
    std::size_t progress_seen = 0;
    std::optional<int> verdict;
    while (!(verdict = chain.WaitForArServer(1s))) {
      samples.emplace_back(Clock::now(), Sample(task));
      const std::vector<std::string> lines = chain.ArServer().StdoutLines();
      for (; progress_seen < lines.size(); ++progress_seen) {
        const std::string& line = lines[progress_seen];
        if (line.rfind("sent ", 0) != 0) continue;
        const ProcessSample& s = samples.back().second;
        std::cout << "  " << line << "; task resident " << Mb(s.rss_kb) << ", CPU " << std::fixed
                  << std::setprecision(1) << s.cpu_s - load_start.cpu_s << " s" << std::endl;
      }
    }
    samples.emplace_back(Clock::now(), Sample(task));
    const std::string out = chain.ArServer().Stdout();
    std::istringstream report(out);
    bool table = false;
    for (std::string line; std::getline(report, line);) {
      if (line.rfind("function ", 0) == 0) table = true;
      if (table || line.rfind("line ", 0) == 0) std::cout << "  " << line << "\n";
    }
    // The task's CPU up to its last answer ("answered in S s" counts from the
    // first request), not the AR server's wait for answers that never came.
    const std::smatch found = [&] {
      std::smatch m;
      std::regex_search(out, m, std::regex(R"(answered in ([0-9.]+) s)"));
      return m;
    }();
    const double answered_s = found.empty() ? 1e9 : std::stod(found[1]);
    const ProcessSample* at_last_answer = &samples.back().second;
    for (const auto& [when, sample] : samples) {
      if (std::chrono::duration<double>(when - load_start_time).count() >= answered_s) {
        at_last_answer = &sample;
        break;
      }
    }
    long peak_rss = 0;
    for (const auto& [when, sample] : samples) peak_rss = std::max(peak_rss, sample.rss_kb);
    std::cout << "task: " << std::fixed << std::setprecision(1)
              << at_last_answer->cpu_s - load_start.cpu_s
              << " CPU s from the first request to the last answer (sampled each second), resident "
              << Mb(samples.back().second.rss_kb) << " at the end, largest sample " << Mb(peak_rss)
              << ", peak (VmHWM) " << Mb(samples.back().second.peak_kb) << "\n";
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
