/*
 * Answers questions about paths through stat, which follows symbolic links, and creates directory
 * trees or unlinks files; failures come back as false or -1.
 */
#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string partial;
  partial.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    partial.push_back(path[i]);
    const bool at_end = i + 1 == path.size();
    // For "/a/b" the leading root is skipped, and mkdir gets "/a/" and then "/a/b".
    if ((path[i] == kPathSeparator && i > 0) || at_end) {
      // EEXIST also covers a plain file of that name, so the closing DirectoryExists decides the
      // result.
      if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return DirectoryExists(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kestrel::platform
