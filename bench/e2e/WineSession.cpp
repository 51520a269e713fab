/*
 * Finds or starts the wineserver of a build and counts the requests that a Wine process sends to
 * it. WineSession reads the server's pid from a file in the build directory and runs the wine-run
 * script to start or stop it. ServerRoundTrips keeps perf recording from its constructor to Stop,
 * which then reduces the recording to one number per thread name through a shell pipeline.
 */
#include "WineSession.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/host/HostProcess.h"

namespace kestrel::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPerf = "/usr/bin/perf";

// The server that wine-run started for the prefix, 0 when none runs.
pid_t RunningServer(const std::string& build_dir) {
  std::ifstream in(build_dir + "/wine/kestrel-wineserver.pid");
  pid_t pid = 0;
  // Signal 0 delivers nothing and only tests that the process exists, so a pid file left behind by
  // a server that has ended counts as no server.
  if (!(in >> pid) || pid <= 0 || ::kill(pid, 0) != 0) return 0;
  return pid;
}

void RunWineRun(const std::string& wine_run, const std::string& build_dir, const char* what) {
  test::HostProcess script(wine_run, {build_dir, what});
  const auto code = script.WaitForExit(300s);
  if (code != 0) {
    throw std::runtime_error(wine_run + " " + what + " failed:\n" + script.Stdout() +
                             script.Stderr());
  }
}

}  // namespace

WineSession::WineSession(std::string build_dir, std::string wine_run)
    : build_dir_(std::move(build_dir)), wine_run_(std::move(wine_run)) {
  if (!std::filesystem::exists(build_dir_ + "/bin/kestrel-xferhost.exe")) {
    throw std::runtime_error("no Windows build in " + build_dir_ +
                             " (cmake --preset win32 && cmake --build --preset win32)");
  }
  server_pid_ = RunningServer(build_dir_);
  if (server_pid_ == 0) {
    RunWineRun(wine_run_, build_dir_, "--start");
    // Set only when this object did the starting, so the destructor leaves alone a server that was
    // already running.
    started_here_ = true;
    server_pid_ = RunningServer(build_dir_);
    if (server_pid_ == 0) throw std::runtime_error("the wineserver of " + build_dir_ + " is gone");
  }
}

WineSession::~WineSession() {
  if (!started_here_) return;
  try {
    // An exception leaving a destructor would end the program, so a failed stop is swallowed.
    RunWineRun(wine_run_, build_dir_, "--stop");
  } catch (const std::exception&) {
    // the server is left running; wine-run's next --stop ends it
  }
}

ServerRoundTrips::ServerRoundTrips(pid_t pid, std::string data_file)
    : data_file_(std::move(data_file)) {
  if (!std::filesystem::exists(kPerf)) return;
  try {
    perf_ = std::make_unique<test::HostProcess>(
        kPerf, std::vector<std::string>{"record", "-q", "-e", "raw_syscalls:sys_enter", "--filter",
                                        "id == 3", "-m", "4M", "-o", data_file_, "-p",
                                        std::to_string(pid)});
  } catch (const std::exception&) {
    perf_.reset();
  }
}

ServerRoundTrips::~ServerRoundTrips() {
  if (perf_) Stop();
}

std::optional<std::map<std::string, double>> ServerRoundTrips::Stop() {
  if (!perf_) return std::nullopt;
  perf_->Signal(SIGINT);
  perf_->WaitForExit(60s);
  perf_.reset();
  // perf script prints "<thread name> NR 3 (fd, buffer, count, 0, 0, 0)",
  // numbers in hex; awk adds them up (a long run records millions), one line
  // "<round trips> <thread name>" per thread.
  const std::string count_them =
      std::string(kPerf) + " script -i '" + data_file_ +
      "' -F comm,trace 2>/dev/null | awk '{ at = index($0, \" NR 3 (\"); if (!at) next;"
      " name = substr($0, 1, at - 1); sub(/^ +/, \"\", name);"
      " split(substr($0, at + 7), a, \", \"); n[name] += (a[3] == \"40\") }"
      " END { for (t in n) print n[t], t }'";
  // The text after " NR 3 (", 7 characters long, splits into fd, buffer and count, so a[3] is the
  // count and "40" is hex for 64. Other reads add 0, which still gives their thread an entry. The
  // pipeline's exit code is awk's, so a failing perf script shows up as empty output and ends in
  // the nullopt below.
  test::HostProcess script("/bin/sh", {"-c", count_them});
  if (script.WaitForExit(600s) != 0) return std::nullopt;
  std::map<std::string, double> trips;
  for (const std::string& line : script.StdoutLines()) {
    // Only the first space separates, since thread names contain spaces: "1200 worker 1" gives
    // 1200 to "worker 1".
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    trips[line.substr(space + 1)] += std::stod(line.substr(0, space));
  }
  std::filesystem::remove(data_file_);
  if (trips.empty()) return std::nullopt;
  return trips;
}

}  // namespace kestrel::bench
