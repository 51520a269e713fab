// No Tuxedo client anywhere on the library path.
#include <gtest/gtest.h>

#include "EntryPointChecks.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

TEST(TuxedoWithoutClient, LoadSequenceLeavesEveryEntryPointUnset) {
  InitTuxedoBinding();
  EXPECT_FALSE(TuxedoClientLoaded());
  EXPECT_EQ(TuxedoLoadError(), "");
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 0);
}

}  // namespace
}  // namespace kestrel
