#include "SecretInput.h"

#include <iostream>

namespace kestrel::tools {

bool ReadSecretLine(std::istream& in, std::string& line, const std::string& prompt) {
  bool read = false;
  {
    const ConsoleEchoOff quiet;
    if (quiet.Active()) std::cerr << prompt << std::flush;
    read = static_cast<bool>(std::getline(in, line));
    if (quiet.Active()) std::cerr << "\n";  // the Enter that was not echoed
  }
  if (read && !line.empty() && line.back() == '\r') line.pop_back();
  return read;
}

}  // namespace kestrel::tools
