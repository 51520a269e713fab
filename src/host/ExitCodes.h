// The exit statuses of the operators' tools and of the hosts, one table for
// all of them, so that a script reads any of them alike.
#pragma once

namespace kestrel {

enum ExitCode : int {
  kExitDone = 0,     // what was asked is done (also --help)
  kExitFailed = 1,   // the operation failed: a file or database that cannot be reached, …
  kExitUsage = 2,    // a bad command line: unknown option, missing argument
  kExitRefused = 3,  // input the tool refuses: an inconsistent file, a value it will not store
  kExitOpen = 4,     // `kestrel-dbf reconcile`: requests without exactly one answer remain
};

// The table as each program's --help shows it.
inline constexpr const char kExitCodeHelp[] =
    "Exit status: 0 done, 1 the operation failed, 2 bad usage, 3 input refused "
    "(e.g. an inconsistent file or a value that is not stored), 4 open requests remain "
    "(reconcile).";

}  // namespace kestrel
