// Every way the task's start-up can fail, as a table that the end-to-end
// tests of both builds run through: each case changes the chain's settings,
// and the host must end by itself with exit code 1 after the host-log line
// "初始化失败:" at level 6 that names the cause.
//
// Thread safety: plain data and functions.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/e2e/Chain.h"

namespace kestrel::test {

struct StartFailureCase {
  std::string name;  // a test name's suffix
  // Changes a chain's settings; `windows_bin` is the Windows build's bin/
  // for a Windows chain, empty for the Linux one. Needs an AR server that
  // takes the login when `needs_ar_server`.
  std::function<void(ChainSettings&, const TempDir& dir, const std::string& windows_bin)> apply;
  std::string cause;  // UTF-8, a piece of the failure line after "初始化失败:"
  bool needs_ar_server = false;
};

const std::vector<StartFailureCase>& StartFailureCases();
// Its name, for gtest's messages.
void PrintTo(const StartFailureCase& c, std::ostream* out);

// Runs one case on `settings` (a chain prepared for this build) and checks
// the exit code and the line; gtest failures name the case.
void ExpectStartFailure(ChainSettings settings, const TempDir& dir, const StartFailureCase& c);

}  // namespace kestrel::test
