// An ini file: sections of key=value lines, names compared without regard to
// ASCII letter case. On Linux reading uses inih and writing rewrites the whole
// file, keeping the order of sections and keys and the case they were first
// written in; on Windows both go through the system's profile functions
// (GetPrivateProfileString, WritePrivateProfileString), which keep the rest of
// the file as it was.
//
// Thread safety: one IniFile object belongs to one thread at a time; two
// objects on one file do not coordinate.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrel::platform {

class IniFile {
 public:
  // Reads `path` when it exists; a missing file is an empty ini.
  explicit IniFile(std::string path);

  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }

  bool HasKey(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value as a decimal integer; `def` when missing or not a number.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;

  // Changes the value in memory; Save writes the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Throws std::runtime_error when the file cannot be written.
  void Save() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Section* FindSection(const std::string& name) const;
  Section* FindSection(const std::string& name);

  std::string path_;
  bool existed_ = false;
  std::vector<Section> sections_;
};

}  // namespace kestrel::platform
