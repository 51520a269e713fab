// One line from standard input for a secret: when the input is a console, what
// is typed is not echoed, so the value shows on no screen and in no history.
#pragma once

#include <istream>
#include <memory>
#include <string>

namespace kestrel::tools {

// The line without its line end; false at the end of the input. When the
// input is a console, `prompt` is shown first (on standard error).
bool ReadSecretLine(std::istream& in, std::string& line, const std::string& prompt);

// Turns the echo of a console on standard input off for its lifetime;
// nothing when the input is no console. One implementation per platform.
class ConsoleEchoOff {
 public:
  ConsoleEchoOff();
  ~ConsoleEchoOff();
  ConsoleEchoOff(const ConsoleEchoOff&) = delete;
  ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;
  bool Active() const { return saved_ != nullptr; }

 private:
  struct Saved;  // the console's mode before
  std::unique_ptr<Saved> saved_;
};

}  // namespace kestrel::tools
