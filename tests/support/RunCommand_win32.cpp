#include "support/RunCommand.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/TempDir.h"

namespace kestrel::test {

// cmd.exe runs the line; its exit code is what std::system returns.
CommandResult RunCommand(const std::string& command_line) {
  TempDir scratch;
  const std::string output = scratch.File("output");
  // cmd /c drops the first and last quote of a line that starts with one and
  // holds more, so the whole line goes in one more pair. (Wine's cmd does not
  // take a redirection after a parenthesised group: the line stays flat, and
  // the redirection applies to its last command.)
  const std::string line = "\"" + command_line + " > " + QuoteArgument(output) + " 2>&1\"";
  CommandResult result;
  result.exit_code = std::system(line.c_str());
  std::ifstream out_in(output, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(out_in), std::istreambuf_iterator<char>());
  return result;
}

// Paths and words here hold no double quote, which cmd.exe cannot escape.
std::string QuoteArgument(const std::string& argument) { return "\"" + argument + "\""; }

}  // namespace kestrel::test
