// The stand-in client alone on the library path: no context library and no
// "vc_ssh_ext_lib.dll".
#include <gtest/gtest.h>

#include "EntryPointChecks.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

TEST(TuxedoBareClient, ContextGroupStaysUnset) {
  InitTuxedoBinding();
  ASSERT_TRUE(TuxedoClientLoaded());
  test::ExpectEntryPoints(TuxedoEntryPoints(), "wtuxws32.dll", nullptr, false);
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 16);
}

}  // namespace
}  // namespace kestrel
