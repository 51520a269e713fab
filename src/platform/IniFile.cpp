/*
 * Keeps an ini file in memory as a list of sections, each a list of key and value pairs, and looks
 * names up by linear search. Reads fall back to the caller's default when the section or key is
 * absent. WriteString is the one place here that adds sections and entries, and it keeps names
 * unique by searching before it appends.
 */
#include "platform/IniFile.h"

#include <charconv>

namespace kestrel::platform {
namespace {
// Folds only A to Z, whatever the locale; other bytes must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
}  // namespace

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
  // from_chars accepts a minus sign but no plus sign, so "+5" needs this step.
  if (b < e && text[b] == '+') ++b;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, value);
  // The whole trimmed text must be a number that fits an int: " 42 " gives 42, while "42x", "" and
  // "99999999999" give def.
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
  // A match changes the value in place, so the entry keeps its position and the spelling of its
  // first key.
  for (auto& [k, v] : s->entries) {
    if (SameName(k, key)) {
      v = value;
      return;
    }
  }
  s->entries.emplace_back(key, value);
}

}  // namespace kestrel::platform
