/*
 * Splits the executable's path into directory and file name, each computed on first use and then
 * kept for the life of the process.
 */
#include "platform/Process.h"

#include "platform/ExecutablePath.h"
#include "platform/FileSystem.h"
#include "platform/Mutex.h"

namespace kestrel::platform {
namespace {
Mutex g_dir_mutex;
std::string g_dir_override;  // guarded by g_dir_mutex

// Returns the separator's index or npos: "/opt/app/run" gives 8, from which the callers take
// "/opt/app" and "run".
std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}
}  // namespace

std::string HostExecutableDir() {
  {
    MutexLock lock(g_dir_mutex);
    // Tested before the cached value on every call, so an override works even after the real
    // directory was computed, and clearing it brings that back.
    if (!g_dir_override.empty()) return g_dir_override;
  }
  static const std::string dir = [] {
    const std::string path = ExecutablePath();
    const auto slash = LastSeparator(path);
    return WithTrailingSeparator(slash == std::string::npos ? "." : path.substr(0, slash));
  }();
  return dir;
}

void SetHostExecutableDirForTesting(const std::string& dir) {
  MutexLock lock(g_dir_mutex);
  g_dir_override = dir.empty() ? std::string() : WithTrailingSeparator(dir);
}

std::string HostExecutableFileName() {
  static const std::string name = [] {
    const std::string path = ExecutablePath();
    const auto slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }();
  return name;
}

}  // namespace kestrel::platform
