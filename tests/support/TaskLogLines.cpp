/*
 * Gathers message texts from the files whose names start with one log name and category, file by
 * file in the directory iterator's order, which is unspecified.
 */
#include "support/TaskLogLines.h"

#include <filesystem>
#include <fstream>

namespace kestrel::test {

std::vector<std::string> TaskLogLines(const std::string& log_dir, const std::string& category,
                                      const std::string& log_name) {
  std::vector<std::string> lines;
  const std::string prefix = log_name + "_" + category + "_";
  for (const auto& entry : std::filesystem::directory_iterator(log_dir)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t text = line.find("]: ");
      // The first "]: " counts, so "[x]: a]: b" gives "a]: b"; a line without one is dropped.
      if (text != std::string::npos) lines.push_back(line.substr(text + 3));
    }
  }
  return lines;
}

}  // namespace kestrel::test
