// The lines a task log wrote into its files of one category
// ("<name>_<category>_<date>.log" in its directory), as their texts after the
// time, level and thread. Call it once the log has written what it queued.
#pragma once

#include <string>
#include <vector>

namespace kestrel::test {

std::vector<std::string> TaskLogLines(const std::string& log_dir, const std::string& category,
                                      const std::string& log_name = "KESTREL");

}  // namespace kestrel::test
