/*
 * Passes arguments and file paths through as the bytes given; no conversion and no console setting
 * is involved here.
 */
#include "ToolConsole.h"

namespace kestrel::tools {

ToolConsole::ToolConsole(int argc, char** argv) : arguments_(argv, argv + argc) {
  for (std::string& argument : arguments_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

ToolConsole::~ToolConsole() = default;

std::string SystemPath(const std::string& utf8_path) { return utf8_path; }

}  // namespace kestrel::tools
