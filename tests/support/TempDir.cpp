#include "support/TempDir.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/FileSystem.h"

namespace kestrel::test {

// Under the system's temp folder (TMPDIR on Linux, TEMP on Windows); a name
// that another test took already is skipped.
TempDir::TempDir() {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("kestrel-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a folder under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return platform::JoinPath(path_, name); }

}  // namespace kestrel::test
