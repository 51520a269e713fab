/*
 * Reads CPU time and memory from /proc, with ReadStat parsing both the process's stat file and
 * those of its threads. Sample returns its zeroed result when the process's own file can't be
 * parsed. ThreadCpuBetween then subtracts two samples name by name.
 */
#include "ProcessSample.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace kestrel::bench {
namespace {

// utime + stime of a stat file, and the name between the parentheses.
bool ReadStat(const std::string& path, std::string& name, double& cpu_s) {
  std::ifstream stat(path);
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto open = text.find('(');
  // The last parenthesis ends the name, since the name itself may contain one.
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = text.substr(open + 1, close - open - 1);
  // Fields after the name (which may hold blanks) start at ") ".
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Process id and name are fields 1 and 2, so reading resumes at 3; utime is 14 and stime 15,
  // both in clock ticks.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  cpu_s = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

}  // namespace

ProcessSample Sample(pid_t pid) {
  ProcessSample s;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string name;
  if (!ReadStat(dir + "/stat", name, s.cpu_s)) return s;
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) s.peak_kb = std::stol(line.substr(6));
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/task", ec)) {
    double cpu = 0;
    // A thread that ended after the listing has no readable stat and is left out.
    if (ReadStat(entry.path().string() + "/stat", name, cpu)) s.thread_cpu_s[name] += cpu;
  }
  return s;
}

std::map<std::string, double> ThreadCpuBetween(const ProcessSample& before,
                                               const ProcessSample& after) {
  std::map<std::string, double> used = after.thread_cpu_s;
  // A name found only in before starts at 0 here, so 1.5 s there gives -1.5.
  for (const auto& [name, cpu] : before.thread_cpu_s) used[name] -= cpu;
  return used;
}

std::string Mb(long kb) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << static_cast<double>(kb) / 1024.0 << " MB";
  return out.str();
}

}  // namespace kestrel::bench
