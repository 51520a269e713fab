// The day files as a finished morning leaves them: N request records the
// client has executed, each with one answer and one target record that the
// task has marked, so that a start finds N handled records in each file.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::bench {

struct DayFiles {
  std::string request, answer, target;
};

// Writes the three files afresh (some gigabytes for millions of records),
// the sender ids from `first_sender_id` on; prints a line with the time it
// took. Throws std::runtime_error.
void PrefillDayFiles(const DayFiles& files, std::size_t records, int first_sender_id);

}  // namespace kestrel::bench
