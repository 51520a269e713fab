/*
 * Starts a program with its stdout and stderr on two pipes and follows it until it ends. The
 * constructor spawns the child and hands the pipes' read ends to a reader thread, which fills the
 * line and stderr buffers, reaps the child and stores the exit code last. The waiting and reading
 * methods look at that shared state under mu_, and the waits sleep on cv_, which the reader
 * signals after new stdout and at the end. A stored exit code therefore means that reading is over
 * and the child is reaped.
 */
#include "support/host/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kestrel::test {
namespace {

// The child's sanitizer options: the caller's, plus the suppressions for
// Qt's own threads when the child is a Qt program built with ThreadSanitizer.
void AddTsanSuppressions(std::vector<std::string>& env) {
  const std::string key = "TSAN_OPTIONS=";
  const std::string suppressions = "suppressions=" KESTREL_HOST_TSAN_SUPPRESSIONS;
  for (std::string& e : env) {
    if (e.rfind(key, 0) == 0) {
      // Options within the variable are separated by spaces: a value of halt_on_error=1 becomes
      // halt_on_error=1 suppressions=, followed by the file.
      e += " " + suppressions;
      return;
    }
  }
  env.push_back(key + suppressions);
}

// fds[0] is the read end, fds[1] the write end. Close-on-exec keeps both out of spawned programs;
// a write end inherited by another child would hold back the end of file the reader waits for.
void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
}

}  // namespace

std::string HostProcess::BinPath(const std::string& name) {
  const char* dir = std::getenv("KESTREL_BIN_DIR");
  if (dir == nullptr || *dir == '\0') throw std::runtime_error("KESTREL_BIN_DIR is not set");
  return std::string(dir) + "/" + name;
}

std::string HostProcess::XferhostPath() { return BinPath("kestrel-xferhost"); }

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment) {
  int out[2];
  int err[2];
  MakePipe(out);
  MakePipe(err);

  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not change from here until the
  // spawn; the same goes for env_strings and envp.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), environment.begin(), environment.end());
  AddTsanSuppressions(env_strings);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below. The
  // program is taken as a path, without a search through PATH.
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  // Started last, when pid_ is set, because the reader waits on that pid. From here on the reader
  // owns both read ends and closes them.
  reader_ = std::thread([this, o = out[0], e = err[0]] { ReadOutput(o, e); });
}

HostProcess::~HostProcess() {
  bool running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    running = !exit_code_.has_value();
  }
  if (running) ::kill(pid_, SIGKILL);
  // The reader uses this object's members until it has reaped the child, so it must end before
  // they are destroyed.
  reader_.join();
}

// Reads both pipes until the child has closed them or has ended, then reaps
// it. A child that ended may have left processes of its own holding the
// pipes (Wine's desktop and services do): what the child wrote is in the
// pipes by then and is read to the end without waiting for theirs.
void HostProcess::ReadOutput(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[4096];
  int status = 0;
  bool reaped = false;
  const auto take = [&](pollfd& p) {
    const ssize_t n = ::read(p.fd, buffer, sizeof(buffer));
    if (n <= 0) {
      ::close(p.fd);
      // poll skips negative descriptors, so a finished pipe stays in the array without waking the
      // loop again.
      p.fd = -1;
      --open_count;
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (p.fd == err_fd) {
      stderr_.append(buffer, static_cast<std::size_t>(n));
      return;
    }
    partial_line_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // A read may end anywhere in a line. With "ab\ncd" the line "ab" is stored and "cd" stays in
    // partial_line_ until its newline comes.
    while ((end = partial_line_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_line_.substr(0, end));
      partial_line_.erase(0, end + 1);
    }
    cv_.notify_all();
  };
  while (open_count > 0) {
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd >= 0 && p.revents != 0) take(p);
    }
    // Asked only after 200 ms without output: a child that ended while another process still holds
    // a pipe gives no end of file, so the exit has to be noticed here. WNOHANG returns 0 while the
    // child runs.
    if (ready == 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped = true;
      for (pollfd& p : fds) {
        if (p.fd < 0) continue;
        ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) | O_NONBLOCK);
        while (p.fd >= 0) take(p);  // to the pipe's end (EAGAIN closes it too)
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  while (!reaped && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (!partial_line_.empty()) lines_.push_back(partial_line_);
  // A child ended by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  cv_.notify_all();
}

bool HostProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  std::size_t checked = 0;
  bool found = false;
  // The search starts at the first line, so output from before the call counts too; `checked`
  // survives wake-ups, so no line is matched twice in one call. `match` runs with mu_ held and
  // must not call this object's locking methods.
  cv_.wait_for(lock, timeout, [&] {
    for (; checked < lines_.size() && !found; ++checked) found = match(lines_[checked]);
    return found || exit_code_.has_value();
  });
  return found;
}

bool HostProcess::WaitForLineContaining(const std::string& text,
                                        std::chrono::milliseconds timeout) {
  return WaitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; },
                     timeout);
}

std::vector<std::string> HostProcess::StdoutLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string HostProcess::Stdout() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out;
  for (const std::string& line : lines_) out += line + "\n";
  return out + partial_line_;
}

std::string HostProcess::Stderr() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stderr_;
}

void HostProcess::Signal(int signal) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!exit_code_) ::kill(pid_, signal);
}

std::optional<int> HostProcess::WaitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return exit_code_.has_value(); });
  return exit_code_;
}

}  // namespace kestrel::test
