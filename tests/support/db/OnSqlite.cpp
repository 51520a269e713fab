// Test binaries linked with this run their database cases on SQLite.
#include "support/db/TestDatabase.h"

namespace kestrel::test {

std::vector<Backend> EnabledBackends() { return {Backend::SQLite}; }

}  // namespace kestrel::test
