// What the scenarios run on both builds (RestartScenarios, TwoTasks) share:
// the source tree's files and the programs' output for a failure message.
#pragma once

#include <cstdlib>
#include <string>

#include "support/e2e/Chain.h"

namespace kestrel::test {

// A file of the source tree (KESTREL_SOURCE_DIR, set by the suite).
inline std::string Source(const std::string& path) {
  return std::string(std::getenv("KESTREL_SOURCE_DIR")) + "/" + path;
}

// Saves every program's output into the work directory and names it, with
// the AR server's and the host's output.
inline std::string Outputs(TChain& chain) {
  chain.SaveOutputs();
  return "see " + chain.WorkDir() + "\n--- AR server ---\n" + chain.ArServer().Stdout() +
         "--- host ---\n" +
         (chain.HostRunning() ? chain.Host().Stdout() + chain.Host().Stderr() : "");
}

}  // namespace kestrel::test
