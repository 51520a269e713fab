#include "SecretInput.h"

#include <windows.h>

#include <iostream>

namespace kestrel::tools {
namespace {

// Turns the console's echo off for its lifetime; nothing when not a console.
class EchoOff {
 public:
  EchoOff() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    if (input_ == INVALID_HANDLE_VALUE || GetConsoleMode(input_, &saved_) == 0) return;
    active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~EchoOff() {
    if (!active_) return;
    SetConsoleMode(input_, saved_);
    std::cerr << "\n";  // the Enter that was not echoed
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

}  // namespace

bool ReadSecretLine(std::istream& in, std::string& line) {
  const EchoOff quiet;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace kestrel::tools
