// A program run as a child process for tests, usually kestrel-xferhost: its
// stdout is read line by line as it comes, its stderr is collected, and it
// can be signalled and waited for with a time limit. Under ThreadSanitizer
// the child gets the suppressions for the threads Qt starts itself
// (qt-threads.tsan.supp).
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

class HostProcess {
 public:
  // $KESTREL_BIN_DIR/kestrel-xferhost (the build's bin folder).
  static std::string XferhostPath();
  // A file in $KESTREL_BIN_DIR.
  static std::string BinPath(const std::string& name);

  // Starts `program` with `arguments`; `environment` ("NAME=value") is added
  // to this process's environment. Throws std::runtime_error when it cannot start.
  HostProcess(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {});
  // Kills the child when it still runs.
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // True as soon as a stdout line matches; false after `timeout` or when the
  // child ended without one.
  bool WaitForLine(const std::function<bool(const std::string&)>& match,
                   std::chrono::milliseconds timeout);
  bool WaitForLineContaining(const std::string& text, std::chrono::milliseconds timeout);

  std::vector<std::string> StdoutLines() const;
  std::string Stdout() const;  // every line, each with its '\n'
  std::string Stderr() const;

  void Signal(int signal);
  pid_t pid() const { return pid_; }
  // The exit code (128 + the signal number when a signal ended it); nullopt
  // when it is still running after `timeout`.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

 private:
  void ReadOutput(int out_fd, int err_fd);

  pid_t pid_ = -1;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;  // guarded by mu_
  std::string partial_line_;        // guarded by mu_
  std::string stderr_;              // guarded by mu_
  std::optional<int> exit_code_;    // guarded by mu_
  std::thread reader_;
};

}  // namespace kestrel::test
