// No Tuxedo client anywhere on the library path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "EntryPointChecks.h"
#include "ServiceFixture.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoService.h"

namespace kestrel {
namespace {

// The client lies in a folder on PATH: it is named, not loaded.
TEST(TuxedoWithoutClient, LoadSequenceLeavesEveryEntryPointUnset) {
  InitTuxedoBinding();
  EXPECT_FALSE(TuxedoClientLoaded());
  EXPECT_EQ(TuxedoLoadError(), "");
  EXPECT_EQ(test::CountSet(TuxedoEntryPoints()), 0);
  EXPECT_EQ(TuxedoClientOnPathOnly(),
            platform::GetEnvironmentVariable("KESTREL_TUXEDO_CLIENT_ON_PATH").value_or("?"));
}

// A library planted in the working folder under a name the task loads by is
// never loaded: the probe would record its load in a file.
TEST(LibrarySearch, ALibraryInTheWorkingFolderIsNotLoaded) {
  const std::string probe = platform::GetEnvironmentVariable("KESTREL_LOAD_PROBE").value_or("");
  ASSERT_TRUE(platform::FileExists(probe)) << probe;
  test::TempDir work;
  test::TempDir host_dir;  // without libraries of its own
  const std::string record = work.File("loaded");
  platform::SetEnvironmentVariable("KESTREL_LOAD_PROBE_RECORD", record);
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  platform::SetHostExecutableDirForTesting(host_dir.path());

  const char* const names[] = {"wtuxws32.dll", "libwsc.dll", "vc_ssh_ext_lib.dll", "Q7SDK.dll"};
  for (const char* name : names) {
    std::filesystem::copy_file(probe, work.File(platform::PlatformLibraryName(name)));
  }
  for (const char* name : names) {
    const platform::LoadedLibrary library(platform::LoadLibrary(name));
  }
  ReloadTuxedoBindingForTesting();
  EXPECT_FALSE(TuxedoClientLoaded());
  EXPECT_FALSE(platform::FileExists(record)) << "a library of the working folder was loaded";

  // The probe does record a load: named with its folder, it is loaded.
  const platform::LoadedLibrary named(
      platform::LoadLibrary(work.File(platform::PlatformLibraryName("wtuxws32.dll"))));
  EXPECT_TRUE(named);
  EXPECT_TRUE(platform::FileExists(record));

  platform::SetHostExecutableDirForTesting("");
  std::filesystem::current_path(old_cwd);
  platform::SetEnvironmentVariable("KESTREL_LOAD_PROBE_RECORD", std::nullopt);
}

class TuxedoWithoutClientService : public test::ServiceFixture {};

TEST_F(TuxedoWithoutClientService, OpenNamesTheMissingClientAndCloseDoesNothing) {
  TTuxedoService service(log_.get());
  try {
    service.Open();
    ADD_FAILURE() << "Open succeeded without a client";
  } catch (const TTuxedoError& e) {
    // The message is GBK bytes, so the expected text is converted before comparing.
    EXPECT_EQ(std::string(e.what()),
              GBK("找不到文件wtuxws32.dll, 请确认是否已经安装Tuxedo客户端!"));
  }
  EXPECT_FALSE(service.Connected());
  // Nothing was opened, so Close has to cope with a service that has no connection.
  EXPECT_NO_THROW(service.Close());
}

}  // namespace
}  // namespace kestrel
