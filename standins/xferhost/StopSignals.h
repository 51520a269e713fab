// SIGINT and SIGTERM delivered to the GUI thread: the signal handler only
// writes the signal number to a pipe that a QSocketNotifier watches. After
// the first signal the default handlers are back, so a second one ends the
// host at once even when the task does not stop.
//
// Thread safety: one instance per process, created and destroyed on the GUI
// thread; `on_signal` runs there.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrel::xferhost {

class StopSignals {
 public:
  // Throws std::runtime_error when the pipe cannot be made.
  explicit StopSignals(std::function<void(int signal)> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void RestoreHandlers();
  void OnReadable();

  std::function<void(int)> on_signal_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  bool installed_ = false;
};

}  // namespace kestrel::xferhost
