/*
 * Loads an ini file through inih, whose callback feeds each pair to WriteString, and saves by
 * composing the full text from the sections in memory.
 */
#include "platform/IniFile.h"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/FileSystem.h"

namespace kestrel::platform {
namespace {
// Repeated names merge in WriteString: "a=1" followed by "A=2" in one section leaves a single key
// "a" with value 2. Returning 1 tells inih the line was accepted.
int IniHandler(void* user, const char* section, const char* name, const char* value) {
  auto* ini = static_cast<IniFile*>(user);
  if (name == nullptr) return 1;  // a section with no keys yet
  ini->WriteString(section, name, value ? value : "");
  return 1;
}
}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  if (!FileExists(path_)) return;
  existed_ = true;
  // Malformed lines are skipped; what parses is kept (inih goes on after errors).
  ini_parse(path_.c_str(), IniHandler, this);
}

void IniFile::Save() const {
  std::string text;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) text += "\n";
    text += "[" + sections_[i].name + "]\n";
    for (const auto& [k, v] : sections_[i].entries) text += k + "=" + v + "\n";
  }
  std::FILE* f = std::fopen(path_.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error(path_ + ": " + std::strerror(errno));
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose writes out buffered data, so a full disk may show only here; it runs even after a short
  // write, to release the stream.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw std::runtime_error(path_ + ": write failed");
}

}  // namespace kestrel::platform
