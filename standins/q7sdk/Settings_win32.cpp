// Loading the settings on Windows, where inih is not at hand: the same rules
// as the Linux side's inih (sections in brackets, "key=value" or
// "key: value", ';' and '#' comment lines, a ';' after a blank starting a
// comment, blanks trimmed), so that a malformed file is refused on both
// platforms with the number of its first bad line.
#include "Settings.h"

#include <fstream>
#include <sstream>

#include "TextTrim.h"

namespace q7sdk {
namespace {

// The text before an inline comment (a ';' after a blank).
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == ';' && (line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

}  // namespace

int Settings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  Settings loaded;
  std::string section;
  int first_error = 0;
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    std::string_view line(raw);
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        if (first_error == 0) first_error = number;
        continue;
      }
      section = std::string(line.substr(1, close - 1));
      continue;
    }
    line = TrimBlanks(WithoutComment(line));
    const std::size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos) {
      if (first_error == 0) first_error = number;
      continue;
    }
    loaded.Put(section, std::string(TrimBlanks(line.substr(0, separator))),
               std::string(TrimBlanks(line.substr(separator + 1))));
  }
  if (first_error == 0) ReplaceWith(std::move(loaded));
  return first_error;
}

}  // namespace q7sdk
