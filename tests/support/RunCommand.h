// Runs a command line through the system's shell and waits for it, for tests
// that drive a tool: sh on Linux, cmd.exe on Windows. Build the line with
// QuoteArgument, which quotes for that shell.
#pragma once

#include <string>

namespace kestrel::test {

struct CommandResult {
  int exit_code = -1;  // -1 when the shell could not run it
  std::string output;  // stdout and stderr together, lines ending in "\n"
};

CommandResult RunCommand(const std::string& command_line);

// One argument (a path, a word) quoted for the platform's shell.
std::string QuoteArgument(const std::string& argument);

}  // namespace kestrel::test
