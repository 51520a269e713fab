/*
 * Keeps settings in one flat map whose key joins section and name in lower case, so every lookup
 * and store goes through KeyOf. The typed getters build on Find and fall back to the caller's
 * default.
 */
#include "Settings.h"

#include <cctype>
#include <charconv>

namespace q7sdk {
namespace {
std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 may be;
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::string Settings::KeyOf(const std::string& section, const std::string& key) {
  return Lower(section) + '\n' + Lower(key);
}

void Settings::ReplaceWith(Settings&& loaded) { values_ = std::move(loaded.values_); }

const std::string* Settings::Find(const std::string& section, const std::string& key) const {
  const auto it = values_.find(KeyOf(section, key));
  return it == values_.end() ? nullptr : &it->second;
}

std::string Settings::GetString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const std::string* v = Find(section, key);
  return v ? *v : def;
}

std::int32_t Settings::GetInteger(const std::string& section, const std::string& key,
                                  std::int32_t def) const {
  const std::string* v = Find(section, key);
  if (v == nullptr) return def;
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
  // The whole text must be a number: "12x", " 12" and "+12" all give the default, as does
  // overflow.
  return ec == std::errc() && ptr == v->data() + v->size() && !v->empty() ? value : def;
}

void Settings::Put(const std::string& section, const std::string& key, std::string value) {
  // A repeated key overwrites the earlier value.
  values_[KeyOf(section, key)] = std::move(value);
}

}  // namespace q7sdk
