// A packet: a table of text values with named columns, and its encoding
// (PROTOCOL.md): a short text header, then NUL-separated fields (the row
// count, the column names, the values row by row), closed by a NUL.
//
// Thread safety: a Packet is a plain value; the codec functions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q7sdk {

// The packet's first bytes, before the column types.
inline constexpr std::string_view kPacketHeaderPrefix = "R4P1:";

struct Column {
  std::string name;
  char type = 'S';
};

struct Packet {
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // each row has one value per column

  // Index of the first column of that name, or -1.
  int ColumnIndex(std::string_view name) const;
};

// REQUIRES: every row has columns.size() values, no name or value holds a
// NUL, names are not empty, types are ASCII letters (else ProtocolError).
std::string EncodePacket(const Packet& packet);
// Raises ProtocolError for anything that is not exactly one well-formed packet.
Packet DecodePacket(std::string_view bytes);

// Values as the packer writes and the unpacker reads them. Parsing trims
// blanks; an empty text is 0; anything else that is not wholly a number is
// nullopt.
std::string FormatFloat(double value);
std::optional<std::int32_t> ParseInteger(std::string_view text);
std::optional<double> ParseFloat(std::string_view text);

}  // namespace q7sdk
