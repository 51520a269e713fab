// The settings behind a configuration object: sections of keys, names
// compared without regard to ASCII letter case, loaded from an ini file.
//
// Thread safety: one object belongs to one thread at a time. LoadFile reads
// with inih (Settings_inih.cpp), on Windows with a reader of its own that
// keeps inih's rules (Settings_win32.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace q7sdk {

class Settings {
 public:
  // Replaces every setting by the file's. 0 when read; -1 when the file
  // cannot be opened; the number of the first malformed line otherwise.
  int LoadFile(const std::string& path);

  const std::string* Find(const std::string& section, const std::string& key) const;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& def) const;
  // The value as a decimal integer; `def` when missing or not a number.
  std::int32_t GetInteger(const std::string& section, const std::string& key,
                          std::int32_t def) const;
  void Put(const std::string& section, const std::string& key, std::string value);

 private:
  void ReplaceWith(Settings&& loaded);
  static std::string KeyOf(const std::string& section, const std::string& key);
  std::map<std::string, std::string> values_;  // "section\nkey" in lower case -> value
};

}  // namespace q7sdk
