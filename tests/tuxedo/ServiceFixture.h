// A TTuxedoService test's surroundings: a temporary host executable
// directory (where the logs land), the binding loaded afresh, the stand-in
// client reset, a known TUXEDO_PASS and a task log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StandinClient.h"
#include "common/U_WriteLog.h"
#include "support/TempDir.h"

namespace kestrel::test {

constexpr const char* kTuxedoPassword = "Tux-Secret-4711";

// On Windows the stand-ins are "installed" in the folders that
// KESTREL_TUXEDO_SYSTEM_DIRS names (";" between them), which then stand for
// the system folder; PATH is no place the task loads from.
void InstallStandinsFromEnvironment();

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stand-in client's calls since the last Reset.
  std::vector<std::string> Calls() const;
  // Everything written below the host directory's log folders so far.
  std::string AllLogText();

  TempDir host_dir_;
  std::unique_ptr<TZtWriteLog> log_;
  std::unique_ptr<StandinClient> client_;  // absent when no client is on the library path
};

}  // namespace kestrel::test
