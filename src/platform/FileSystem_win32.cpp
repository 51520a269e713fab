#include "platform/FileSystem.h"

#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {
DWORD Attributes(const std::string& path) { return GetFileAttributesW(WideFromGbk(path).c_str()); }
}  // namespace

bool FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  // Each prefix ending before a separator, then the whole path; a drive ("C:")
  // or an existing part refuses creation, which the final check settles.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      CreateDirectoryW(WideFromGbk(path.substr(0, i)).c_str(), nullptr);
    }
  }
  return DirectoryExists(path);
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideFromGbk(path).c_str()) != 0; }

std::int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideFromGbk(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace kestrel::platform
