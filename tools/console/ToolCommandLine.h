// What the operators' tools share about their command line: the exit-code
// table in --help and usage errors ending with status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

#include "RefusedInput.h"
#include "ToolConsole.h"
#include "host/ExitCodes.h"

namespace kestrel::tools {

inline void AddExitCodeHelp(CLI::App& app) { app.footer(kExitCodeHelp); }

// Parses the console's arguments. Returns the status to end with when the
// tool must end here: 0 after --help, 2 after the message of a bad command line.
inline std::optional<int> ParseToolCommandLine(CLI::App& app, ToolConsole& console) {
  try {
    app.parse(console.argc(), console.argv());
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitDone : kExitUsage;
  }
  return std::nullopt;
}

}  // namespace kestrel::tools
