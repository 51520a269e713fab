// What the operators' tools share about their console: arguments arrive as
// UTF-8 and output leaves as UTF-8 on both platforms, so a tool's own code
// and its tests are the same on Linux and Windows. On Windows the arguments
// come from the wide command line (not the ANSI code page) and a console's
// code page is set to UTF-8 while the tool runs, so GBK text converted for
// showing reads as Chinese; output into a pipe or file is UTF-8 as on Linux.
#pragma once

#include <string>
#include <vector>

namespace kestrel::tools {

class ToolConsole {
 public:
  ToolConsole(int argc, char** argv);
  ~ToolConsole();
  ToolConsole(const ToolConsole&) = delete;
  ToolConsole& operator=(const ToolConsole&) = delete;

  // The arguments in UTF-8 as a C-style vector for the command-line parser.
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
#if defined(_WIN32)
  unsigned saved_output_code_page_ = 0;  // a console's code pages, put back at the end
  unsigned saved_input_code_page_ = 0;
#endif
};

// A path given on the command line (UTF-8) in the form the platform layer
// opens: GBK on Windows, the bytes as given on Linux.
std::string SystemPath(const std::string& utf8_path);

}  // namespace kestrel::tools
