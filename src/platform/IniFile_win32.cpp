// Ini files through the system's profile functions. The A functions pass the
// file's bytes through the ANSI code page, which is GBK on the hosts' Chinese
// Windows, so values reach the system as the GBK they are.
#include "platform/IniFile.h"

#include <stdexcept>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {

// A profile call that fills `buf` with NUL-separated names (or one value),
// retried with a larger buffer while it comes back full.
template <typename Call>
std::string Fetch(Call call, DWORD slack) {
  std::vector<char> buf(4096);
  for (;;) {
    const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
    if (n + slack < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 4);
  }
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t b = 0; b < list.size();) {
    const std::size_t e = list.find('\0', b);
    const std::size_t end = e == std::string::npos ? list.size() : e;
    if (end > b) names.push_back(list.substr(b, end - b));
    b = end + 1;
  }
  return names;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  if (!FileExists(path_)) return;
  existed_ = true;
  const char* file = path_.c_str();
  const std::string sections = Fetch(
      [&](char* buf, DWORD size) { return GetPrivateProfileSectionNamesA(buf, size, file); }, 2);
  for (const std::string& section : SplitNames(sections)) {
    const std::string keys = Fetch(
        [&](char* buf, DWORD size) {
          return GetPrivateProfileStringA(section.c_str(), nullptr, "", buf, size, file);
        },
        2);
    for (const std::string& key : SplitNames(keys)) {
      WriteString(section, key,
                  Fetch(
                      [&](char* buf, DWORD size) {
                        return GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buf, size,
                                                        file);
                      },
                      1));
    }
  }
}

void IniFile::Save() const {
  const char* file = path_.c_str();
  for (const Section& section : sections_) {
    for (const auto& [key, value] : section.entries) {
      if (!WritePrivateProfileStringA(section.name.c_str(), key.c_str(), value.c_str(), file)) {
        throw std::runtime_error(path_ + ": " + SystemErrorText(GetLastError()));
      }
    }
  }
  // Flushes the system's cached copy to the file.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
}

}  // namespace kestrel::platform
