// Masking of named fields in a log line before it is written. The task logs
// packed messages with every zero byte shown as 0x01: the row count R, then
// the column names, then R rows of values, each field preceded by 0x01 and
// the whole closed by a final 0x01. Masking a column replaces each of its
// values, in every row, by as many '*' as it has bytes; the name stays.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Masks every column named `name` (ASCII letters in any case) in `text`; a
// text not laid out as above stays as it is.
void MaskLogField(std::string& text, std::string_view name);

// `fields` is a comma-separated list of names, taken as written (not
// trimmed; an empty name between two commas is masked as an empty name).
void MaskLogFields(std::string& text, std::string_view fields);

}  // namespace kestrel
