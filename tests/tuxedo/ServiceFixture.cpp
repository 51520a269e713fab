#include "ServiceFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DynamicLibrary.h"
#include "platform/Process.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel::test {

void InstallStandinsFromEnvironment() {
  const std::string dirs =
      platform::GetEnvironmentVariable("KESTREL_TUXEDO_SYSTEM_DIRS").value_or("");
  std::vector<std::string> list;
  for (std::size_t from = 0; from < dirs.size();) {
    const std::size_t end = std::min(dirs.find(';', from), dirs.size());
    if (end > from) list.push_back(dirs.substr(from, end - from));
    from = end + 1;
  }
  platform::SetSystemLibraryDirsForTesting(list);
}

void ServiceFixture::SetUp() {
  InstallStandinsFromEnvironment();
  platform::SetHostExecutableDirForTesting(host_dir_.path());
  platform::SetEnvironmentVariable("TUXEDO_PASS", kTuxedoPassword);
  platform::SetEnvironmentVariable("w92_ip6", std::nullopt);
  ReloadTuxedoBindingForTesting();
  if (TuxedoClientLoaded()) {
    client_ = std::make_unique<StandinClient>();
    client_->Reset();
  }
  log_ = std::make_unique<TZtWriteLog>("KESTREL", host_dir_.File("Logs/Task"), 100.0);
}

void ServiceFixture::TearDown() {
  log_.reset();
  platform::SetEnvironmentVariable("TUXEDO_PASS", std::nullopt);
  platform::SetEnvironmentVariable("w92_ip6", std::nullopt);
  platform::SetHostExecutableDirForTesting("");
}

std::vector<std::string> ServiceFixture::Calls() const {
  return client_ ? client_->Calls() : std::vector<std::string>{};
}

std::string ServiceFixture::AllLogText() {
  // Lines may still be waiting to be written, so reading the files at once could miss some.
  EXPECT_TRUE(log_->WaitUntilWritten(5000));
  std::string text;
  const std::filesystem::path logs = host_dir_.File("Logs");
  if (!std::filesystem::exists(logs)) return text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // The file name goes in front of the content, so tests can also search for names such as
    // "KESTREL_error_".
    text += entry.path().filename().string() + ":\n" + content.str();
  }
  return text;
}

}  // namespace kestrel::test
