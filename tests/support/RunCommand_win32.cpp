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
  // Console programs end their lines with CR LF here; tests read them as LF.
  for (std::istreambuf_iterator<char> it(out_in), end; it != end; ++it) {
    if (*it == '\n' && !result.output.empty() && result.output.back() == '\r') {
      result.output.back() = '\n';
    } else {
      result.output.push_back(*it);
    }
  }
  return result;
}

// Paths and words here hold no double quote, which cmd.exe cannot escape.
std::string QuoteArgument(const std::string& argument) { return "\"" + argument + "\""; }

}  // namespace kestrel::test
