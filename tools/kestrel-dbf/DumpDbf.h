// What kestrel-dbf does to one file: the text of `dump` (the header, fields
// and records, with the GBK text shown in UTF-8) and `mark`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kestrel::tools {

// Which records `dump` shows; all of them when nothing is set. A record is
// shown when it passes every filter set.
struct DumpFilter {
  bool unhandled_only = false;        // live records without a processed mark
  std::optional<std::string> sender;  // WBZDYXH, compared without its blanks
  std::int32_t first = 1;             // record numbers, both included
  std::int32_t last = INT32_MAX;
  bool show_blank_fields = false;  // also the fields that hold only spaces
};

// "A-B" or "N" into the filter's record range; false for anything else.
bool ParseRecordRange(const std::string& text, DumpFilter& filter);

// Reads without locking, as the task does; the header names the file as
// `shown_path`. Raises the engine's errors; RefusedInput for a sender filter
// on a file without WBZDYXH.
void DumpDbf(const std::string& path, const std::string& shown_path, const DumpFilter& filter,
             std::ostream& out);

// Writes the processed mark `mark` ("X", "F", "Y", or "" for none) into record
// `rec_no` under the record's lock, as the task marks; returns the mark it
// replaced. Throws RefusedInput for another mark, a record the file does not
// have or a file without the mark column; the engine's errors otherwise.
std::string MarkRecord(const std::string& path, std::int32_t rec_no, const std::string& mark);

}  // namespace kestrel::tools
