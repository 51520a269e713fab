// Masking of named fields in a log line before it is written. The task logs
// packed messages with every zero byte shown as 0x01: the row count R, then
// the column names, then R rows of values, each field preceded by 0x01 and
// the whole closed by a final 0x01. Masking a column replaces each of its
// values, in every row, by as many '*' as it has bytes; the name stays.
// PacketAsLogText makes that text, so that nothing inside the packet can
// pass for a field mark.
//
// Thread safety: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrel {

// A packed message as log text: each zero byte (the packet's separator)
// becomes the field mark 0x01, and each 0x01 of the packet itself, which
// only the header, a name or a value can hold, the four characters "\x01".
// Replaces what `text` held; its storage is kept, so that a caller that
// keeps the string formats packet after packet without allocating.
void PacketAsLogText(std::string_view packed, std::string& text);

// Masks every column named `name` (ASCII letters in any case) in `text`. A
// text whose row count is no positive number stays as it is; when the field
// marks do not make rows of equal width, no column can be told apart and
// every field after the row count is masked. The text keeps its length.
void MaskLogField(std::span<char> text, std::string_view name);
void MaskLogField(std::string& text, std::string_view name);

// `fields` is a comma-separated list of names, taken as written (not
// trimmed; an empty name between two commas is masked as an empty name).
void MaskLogFields(std::span<char> text, std::string_view fields);
void MaskLogFields(std::string& text, std::string_view fields);

}  // namespace kestrel
