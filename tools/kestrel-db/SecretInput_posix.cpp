/*
 * Turns terminal echo off on standard input and restores the earlier mode on destruction.
 */
#include "SecretInput.h"

#include <termios.h>
#include <unistd.h>

namespace kestrel::tools {

struct ConsoleEchoOff::Saved {
  termios mode;
};

ConsoleEchoOff::ConsoleEchoOff() {
  termios mode{};
  if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  termios quiet = mode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The mode is saved only if the change succeeded, so the destructor undoes nothing else.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0)
    saved_ = std::make_unique<Saved>(Saved{mode});
}

ConsoleEchoOff::~ConsoleEchoOff() {
  if (saved_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
}

}  // namespace kestrel::tools
