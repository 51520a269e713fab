/*
 * Turns the texts of --task into tasks: ParseHostTasks runs ParseHostTask on each and gives up at
 * the first that is malformed or repeated.
 */
#include "xferhost/HostTask.h"

namespace kestrel::xferhost {

std::optional<HostTask> ParseHostTask(const std::string& text) {
  const auto word = [](const std::string& digits) -> std::optional<HostWord> {
    // Nine digits at most keep the number within a 32-bit unsigned long, so stoul cannot throw.
    // The digit check also refuses the signs and blanks stoul would take.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return static_cast<HostWord>(std::stoul(digits));
  };
  const std::size_t colon = text.find(':');
  const auto task_no = word(text.substr(0, colon));
  // "7" gives number 7 and id 7, "7:3" number 7 and id 3; "7:" and ":3" fail on the empty half.
  const auto task_id = colon == std::string::npos ? task_no : word(text.substr(colon + 1));
  if (!task_no || !task_id) return std::nullopt;
  return HostTask{*task_id, *task_no};
}

std::optional<std::vector<HostTask>> ParseHostTasks(const std::vector<std::string>& texts,
                                                    std::string& error) {
  std::vector<HostTask> tasks;
  for (const std::string& text : texts) {
    const std::optional<HostTask> task = ParseHostTask(text);
    if (!task) {
      error = "--task: N or N:ID, not " + text;
      return std::nullopt;
    }
    for (const HostTask& other : tasks) {
      // Either match is enough: "1" followed by "2:1" repeats id 1.
      if (other.task_no == task->task_no || other.task_id == task->task_id) {
        error = "--task: task number or id of " + text + " given twice";
        return std::nullopt;
      }
    }
    tasks.push_back(*task);
  }
  return tasks;
}

}  // namespace kestrel::xferhost
