// The load sequence with the stand-in client and both of its companions on
// the library path.
#include <gtest/gtest.h>

#include <filesystem>

#include "EntryPointChecks.h"
#include "ServiceFixture.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

class TuxedoBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { test::InstallStandinsFromEnvironment(); }
  void TearDown() override { platform::SetHostExecutableDirForTesting(""); }
};

TEST_F(TuxedoBindingTest, ClientElsewhereTakesContextFromLibwsc) {
  InitTuxedoBinding();
  ASSERT_TRUE(TuxedoClientLoaded());
  EXPECT_EQ(TuxedoLoadError(), "");
  test::ExpectEntryPoints(TuxedoEntryPoints(), "wtuxws32.dll", "libwsc.dll", false);
  // All 16 of the client group and the 5 of the context group.
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 21);
  EXPECT_NE(TuxedoEntryPoints().tpclose, test::SymbolOf("wtuxws32.dll", "tpclose"));
}

TEST_F(TuxedoBindingTest, ClientInHostDirServesContextAndExtendedGroups) {
  test::TempDir host_dir;
  const std::string client = platform::GetEnvironmentVariable("KESTREL_TUXEDO_CLIENT").value();
  const std::string in_host_dir = host_dir.File(platform::PlatformLibraryName("wtuxws32.dll"));
#ifdef _WIN32
  std::filesystem::copy_file(client, in_host_dir);
#else
  std::filesystem::create_symlink(client, in_host_dir);
#endif
  platform::SetHostExecutableDirForTesting(host_dir.path());
  ReloadTuxedoBindingForTesting();

  ASSERT_TRUE(TuxedoClientLoaded());
  test::ExpectEntryPoints(TuxedoEntryPoints(), "wtuxws32.dll", "wtuxws32.dll", true);
  // The stand-in lacks tpcallfundnoex2: an absent export stays unset.
  EXPECT_EQ(TuxedoEntryPoints().tpcallfundnoex2, nullptr);
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 16 + 5 + 16);

  platform::SetHostExecutableDirForTesting("");
  ReloadTuxedoBindingForTesting();
  EXPECT_EQ(TuxedoEntryPoints().tpinitex, nullptr);
}

}  // namespace
}  // namespace kestrel
