// Runs a shell command line and waits for it, for tests that drive a tool.
#pragma once

#include <string>

namespace kestrel::test {

struct CommandResult {
  int exit_code = -1;  // -1 when the shell could not run it
  std::string output;  // stdout and stderr together
};

CommandResult RunCommand(const std::string& command_line);

}  // namespace kestrel::test
