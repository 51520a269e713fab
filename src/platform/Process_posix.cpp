/*
 * Answers the process queries from /proc, system calls and the C library's environment.
 */
#include "platform/Process.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ExecutablePath.h"

namespace kestrel::platform {

std::string ExecutablePath() {
  char buf[4096];
  // readlink writes no terminator, so the string is built from the returned length; a failure
  // gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// Linux allows 16 bytes with the terminator and rejects a longer name outright, hence the cut to
// 15.
void SetCurrentThreadName(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // A variable set to nothing yields an empty string, not nullopt.
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace kestrel::platform
