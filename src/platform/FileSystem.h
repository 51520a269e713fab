// Paths and directories. The system's texts write "\" between path parts; on
// this platform the separator is kPathSeparator, and JoinPath uses it. On
// Windows "/" separates parts too.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::platform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

constexpr bool IsPathSeparator(char c) { return c == kPathSeparator || c == '/'; }

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the directory with every missing parent; true when it exists after.
bool ForceDirectories(const std::string& path);
bool RemoveFile(const std::string& path);
// Goes through ActiveFileCalls().rename, so tests can make it fail.
bool RenameFile(const std::string& from, const std::string& to);
// -1 when the file does not exist.
std::int64_t FileSizeOf(const std::string& path);

// `dir` + separator + `name`, with no doubled separator.
std::string JoinPath(std::string_view dir, std::string_view name);
// The path with one trailing separator.
std::string WithTrailingSeparator(std::string_view dir);

}  // namespace kestrel::platform
