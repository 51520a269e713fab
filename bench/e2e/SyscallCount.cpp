/*
 * Runs perf stat as a child beside the measured process and turns its output file into a map from
 * thread name to calls. The constructor starts perf; Stop interrupts it, waits and parses the
 * file. perf_ is null when perf could not start or Stop has already run, and Stop then gives
 * nullopt.
 */
#include "SyscallCount.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace kestrel::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPerf = "/usr/bin/perf";

}  // namespace

SyscallCount::SyscallCount(pid_t pid, std::string out_file, std::string event, std::string filter)
    : out_file_(std::move(out_file)), event_(std::move(event)) {
  if (!std::filesystem::exists(kPerf)) return;
  std::vector<std::string> args{"stat", "-x", ",", "--per-thread", "-e", event_};
  if (!filter.empty()) args.insert(args.end(), {"--filter", filter});
  args.insert(args.end(), {"-o", out_file_, "-p", std::to_string(pid)});
  try {
    perf_ = std::make_unique<test::HostProcess>(kPerf, args);
  } catch (const std::exception&) {
    perf_.reset();
  }
}

SyscallCount::~SyscallCount() {
  if (perf_) Stop();
}

std::optional<std::map<std::string, double>> SyscallCount::Stop() {
  if (!perf_) return std::nullopt;
  // perf stat writes its figures when interrupted, so the file is read only after the wait.
  perf_->Signal(SIGINT);
  perf_->WaitForExit(10s);
  perf_.reset();
  // Lines "name-tid,count,,event,...".
  std::map<std::string, double> calls;
  std::ifstream in(out_file_);
  for (std::string line; std::getline(in, line);) {
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.find(event_) == std::string::npos) {
      continue;
    }
    const std::string who = line.substr(0, comma);
    const auto dash = who.rfind('-');
    // Cut at the last dash, as a thread name may hold dashes itself: "worker 1-4242" becomes
    // "worker 1".
    const std::string name = dash == std::string::npos ? who : who.substr(0, dash);
    const auto next = line.find(',', comma + 1);
    try {
      calls[name] += std::stod(line.substr(comma + 1, next - comma - 1));
    } catch (const std::exception&) {
      calls[name] += 0;  // "<not counted>": a thread that made none
    }
  }
  if (calls.empty()) return std::nullopt;
  return calls;
}

}  // namespace kestrel::bench
