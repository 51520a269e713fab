/*
 * Carries a signal from the handler to on_signal_: OnStopSignal writes one byte to the pipe, the
 * notifier wakes the event loop, and OnReadable reads the byte back as the signal number.
 */
#include "xferhost/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrel::xferhost {
namespace {

volatile std::sig_atomic_t g_write_fd = -1;

void OnStopSignal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved_errno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(g_write_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Set before the handlers go in, so that a signal cannot find the descriptor still at -1.
  g_write_fd = write_fd_;
  notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &old_int_);
  ::sigaction(SIGTERM, &action, &old_term_);
  installed_ = true;
}

StopSignals::~StopSignals() {
  // The handlers go first, so that a later signal does not write to a closed pipe.
  RestoreHandlers();
  notifier_.reset();
  g_write_fd = -1;
  ::close(read_fd_);
  ::close(write_fd_);
}

void StopSignals::RestoreHandlers() {
  if (!installed_) return;
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  installed_ = false;
}

void StopSignals::OnReadable() {
  unsigned char byte = 0;
  // The pipe is non-blocking, so the loop ends when it is empty.
  while (::read(read_fd_, &byte, 1) == 1) {
    RestoreHandlers();
    if (on_signal_) on_signal_(byte);
  }
}

}  // namespace kestrel::xferhost
