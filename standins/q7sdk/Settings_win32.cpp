// Loading the settings with the system's profile functions, which read
// every section of the file and skip lines that are no "key=value".
#include "Settings.h"

#include <windows.h>

#include <vector>

#include "TextTrim.h"

namespace q7sdk {
namespace {

// The zero-separated list that a profile function writes, as strings.
std::vector<std::string> ZeroSeparated(const std::vector<char>& buffer, DWORD length) {
  std::vector<std::string> items;
  for (DWORD at = 0; at < length && buffer[at] != '\0';) {
    std::string item(&buffer[at]);
    at += static_cast<DWORD>(item.size()) + 1;
    items.push_back(std::move(item));
  }
  return items;
}

// Calls `read` with a growing buffer until what it writes fits.
template <class Read>
std::vector<std::string> ReadList(Read read) {
  for (DWORD size = 4096;; size *= 4) {
    std::vector<char> buffer(size, '\0');
    const DWORD length = read(buffer.data(), size);
    if (length < size - 2 || size >= (1u << 26)) return ZeroSeparated(buffer, length);
  }
}

}  // namespace

int Settings::LoadFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  Settings loaded;
  const std::vector<std::string> sections = ReadList([&](char* buffer, DWORD size) {
    return GetPrivateProfileSectionNamesA(buffer, size, path.c_str());
  });
  for (const std::string& section : sections) {
    const std::vector<std::string> lines = ReadList([&](char* buffer, DWORD size) {
      return GetPrivateProfileSectionA(section.c_str(), buffer, size, path.c_str());
    });
    for (const std::string& line : lines) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string_view entry(line);
      loaded.Put(section, std::string(TrimBlanks(entry.substr(0, eq))),
                 std::string(TrimBlanks(entry.substr(eq + 1))));
    }
  }
  ReplaceWith(std::move(loaded));
  return 0;
}

}  // namespace q7sdk
