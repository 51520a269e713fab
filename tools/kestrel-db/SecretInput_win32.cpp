/*
 * Clears the echo flag of a console on standard input and restores the earlier mode on
 * destruction.
 */
#include "SecretInput.h"

#include <windows.h>

namespace kestrel::tools {

struct ConsoleEchoOff::Saved {
  HANDLE input;
  DWORD mode;
};

ConsoleEchoOff::ConsoleEchoOff() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // A redirected input has no console mode, so it is left alone.
  if (input == INVALID_HANDLE_VALUE || GetConsoleMode(input, &mode) == 0) return;
  if (SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0) {
    saved_ = std::make_unique<Saved>(Saved{input, mode});
  }
}

ConsoleEchoOff::~ConsoleEchoOff() {
  if (saved_) SetConsoleMode(saved_->input, saved_->mode);
}

}  // namespace kestrel::tools
