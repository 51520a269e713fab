// `kestrel-dbf reconcile`'s options and its run: where the day's files are
// (given, or the task's settings and business date from its database), the
// task's log folder, and the exit status it ends with.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/ExitCodes.h"

namespace kestrel::tools {

struct TReconcileOptions {
  std::string RequestDir, AnswerDir, TargetDir;  // UTF-8, as given
  std::int32_t BusinessDate = 0;
  std::string ConnectionString, ConnectionStringFile;
  std::int64_t TaskNo = 1;
  std::string LogDir;
  std::vector<std::string> LogDates;  // "YYYY-MM-DD"; empty: the request file's date
  std::string Format = "text";
};

// Adds the subcommand and its options, which fill `options`.
CLI::App* AddReconcileCommand(CLI::App& app, TReconcileOptions& options);

// Reads, joins and prints; returns the exit status of the tools' table:
// kExitDone, kExitOpen, kExitFailed with the reason on `err`, kExitUsage for
// options that name no files.
int RunReconcile(const TReconcileOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::tools
