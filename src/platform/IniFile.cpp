#include "platform/IniFile.h"

#include <ini.h>
#include <strings.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/FileSystem.h"

namespace kestrel::platform {
namespace {
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}  // namespace

int IniHandler(void* user, const char* section, const char* name, const char* value) {
  auto* ini = static_cast<IniFile*>(user);
  if (name == nullptr) return 1;  // a section with no keys yet
  ini->WriteString(section, name, value ? value : "");
  return 1;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  if (!FileExists(path_)) return;
  existed_ = true;
  // Malformed lines are skipped; what parses is kept (inih goes on after errors).
  ini_parse(path_.c_str(), IniHandler, this);
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
  for (const auto& s : sections_) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
  for (auto& s : sections_) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return false;
  for (const auto& [k, v] : s->entries) {
    if (SameName(k, key)) return true;
  }
  return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return def;
  for (const auto& [k, v] : s->entries) {
    if (SameName(k, key)) return v;
  }
  return def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  const std::string text = ReadString(section, key, "");
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b < e && text[b] == '+') ++b;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, value);
  if (ec != std::errc() || ptr != text.data() + e || b == e) return def;
  return value;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  for (auto& [k, v] : s->entries) {
    if (SameName(k, key)) {
      v = value;
      return;
    }
  }
  s->entries.emplace_back(key, value);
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
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) throw std::runtime_error(path_ + ": write failed");
}

}  // namespace kestrel::platform
