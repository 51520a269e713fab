// The value list of a reply record: the text of TSBS and TSBS2 cut into
// pieces at the vertical bars, the way the batch-order client's lists have
// always been read, and the reads of one piece as float, integer or text.
//
// Thread safety: plain functions; each list belongs to one reader thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// A reader's value list, kept from record to record for its storage: the
// record's TSBS and TSBS2 as one text, and that text in pieces.
struct TValueList {
  std::string text;
  std::vector<std::string> pieces;
};

// Replaces `values` with the pieces of `text`: a piece ends at "|", at a
// carriage return, a line feed or a zero byte (which also ends the text);
// text between two equal quote characters (' or ") stays in one piece, quotes
// included; carriage returns and line feeds before a piece are skipped; empty
// pieces are dropped, so the later values move one position forward.
void SplitValueList(const std::string& text, std::vector<std::string>& values);

// Value `position` (from 0), trimmed. Raises std::out_of_range
// "List index out of bounds (n)" when the list has no such position.
std::string ValueText(const std::vector<std::string>& values, int position);
// The trimmed value as a number; 0 when it is not one.
double ValueFloat(const std::vector<std::string>& values, int position);
std::int32_t ValueInteger(const std::vector<std::string>& values, int position);

// The conversions alone, for a text already trimmed or not.
double TextToFloatOrZero(const std::string& text);
std::int32_t TextToIntegerOrZero(const std::string& text);

}  // namespace kestrel
