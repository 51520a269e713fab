/*
 * Has sh put a command's output and exit code into two scratch files and reads both back before
 * the folder is removed.
 */
#include "support/RunCommand.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/TempDir.h"

namespace kestrel::test {

CommandResult RunCommand(const std::string& command_line) {
  TempDir scratch;
  const std::string output = scratch.File("output");
  const std::string code = scratch.File("code");
  const std::string line = "( " + command_line + " ) > " + QuoteArgument(output) +
                           " 2>&1; echo $? > " + QuoteArgument(code);
  CommandResult result;
  // Zero here says only that the last echo worked; the command's own failure arrives through the
  // code file.
  if (std::system(line.c_str()) != 0) return result;
  std::ifstream code_in(code);
  code_in >> result.exit_code;
  std::ifstream out_in(output, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(out_in), std::istreambuf_iterator<char>());
  return result;
}

std::string QuoteArgument(const std::string& argument) {
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and reopens: a'b becomes 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace kestrel::test
