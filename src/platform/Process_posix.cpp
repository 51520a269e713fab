#include "platform/Process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/FileSystem.h"

namespace kestrel::platform {
namespace {
std::mutex g_dir_mutex;
std::string g_dir_override;  // guarded by g_dir_mutex

std::string ReadExePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::string ReadExeDir() {
  const std::string path = ReadExePath();
  const auto slash = path.rfind(kPathSeparator);
  return WithTrailingSeparator(slash == std::string::npos ? "." : path.substr(0, slash));
}
}  // namespace

std::string HostExecutableDir() {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (!g_dir_override.empty()) return g_dir_override;
  }
  static const std::string dir = ReadExeDir();
  return dir;
}

void SetHostExecutableDirForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dir_override = dir.empty() ? std::string() : WithTrailingSeparator(dir);
}

std::string HostExecutableFileName() {
  static const std::string name = [] {
    const std::string path = ReadExePath();
    const auto slash = path.rfind(kPathSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }();
  return name;
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace kestrel::platform
