// Test binaries linked with this run their database cases on PostgreSQL, on
// one server started for the whole binary.
#include "support/db/PostgresServer.h"
#include "support/db/TestDatabase.h"

namespace kestrel::test {

std::vector<Backend> EnabledBackends() {
  // The environment is registered with the first use, before any test runs.
  [[maybe_unused]] static ::testing::Environment* const environment =
      ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);
  return {Backend::PostgreSQL};
}

}  // namespace kestrel::test
