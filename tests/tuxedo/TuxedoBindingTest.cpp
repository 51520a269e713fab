// The load sequence with the stand-in client and both of its companions on
// the library path.
#include <gtest/gtest.h>

#include <filesystem>

#include "EntryPointChecks.h"
#include "ServiceFixture.h"
#include "platform/DynamicLibrary.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

// The loader gives the client once and refuses every later reference to it.
int g_client_references = 0;
platform::LibraryHandle ClientOnce(const std::string& name,
                                   platform::LibraryHandle (*call)(const std::string&)) {
  if (name != "wtuxws32.dll") return call(name);
  if (g_client_references > 0) return nullptr;
  const platform::LibraryHandle library = call(name);
  if (library != nullptr) ++g_client_references;
  return library;
}

std::string PlaceClientIn(const test::TempDir& host_dir) {
  const std::string client = platform::GetEnvironmentVariable("KESTREL_TUXEDO_CLIENT").value();
  const std::string in_host_dir = host_dir.File(platform::PlatformLibraryName("wtuxws32.dll"));
#ifdef _WIN32
  std::filesystem::copy_file(client, in_host_dir);
#else
  std::filesystem::create_symlink(client, in_host_dir);
#endif
  return in_host_dir;
}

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
  PlaceClientIn(host_dir);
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

// The client in the host's folder serves the context group through a second
// reference; when the loader refuses that one, the sequence stops with the
// system's message and nothing stays bound.
TEST_F(TuxedoBindingTest, ClientInHostDirRefusedASecondTimeAsksForTheClient) {
  test::TempDir host_dir;
  PlaceClientIn(host_dir);
  platform::SetHostExecutableDirForTesting(host_dir.path());
  {
    platform::LibraryCallsOverride restore;
    g_client_references = 0;
    platform::ActiveLibraryCalls().find_loaded = [](const std::string& name) {
      return ClientOnce(name, platform::DefaultLibraryCalls().find_loaded);
    };
    platform::ActiveLibraryCalls().load = [](const std::string& name) {
      return ClientOnce(name, platform::DefaultLibraryCalls().load);
    };
    std::string error = "no exception";
    try {
      ReloadTuxedoBindingForTesting();
    } catch (const TTuxedoError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, GBK("请安装Tuxedo客户端程序！"));
    EXPECT_EQ(g_client_references, 1);
    EXPECT_FALSE(TuxedoClientLoaded());
    EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 0);
  }

  platform::SetHostExecutableDirForTesting("");
  ReloadTuxedoBindingForTesting();
  EXPECT_TRUE(TuxedoClientLoaded());
}

}  // namespace
}  // namespace kestrel
