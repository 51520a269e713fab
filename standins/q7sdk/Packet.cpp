/*
 * Encodes a table of text values as NUL-separated bytes, decodes it again, and converts numbers to
 * and from the text such tables hold. A packet is the header prefix with one type letter per
 * column, then the row count, the column names and the values row by row, each behind a NUL, and a
 * closing NUL. Nothing is escaped, so names and values must be free of NULs. The decoder relies on
 * this: it splits the bytes into fields and checks their number against the declared columns and
 * rows.
 */
#include "Packet.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "ProtocolError.h"
#include "TextTrim.h"

namespace q7sdk {
namespace {
constexpr std::string_view kHeaderPrefix = kPacketHeaderPrefix;
// Nine digits cap the count at 999999999, which leaves the 64-bit arithmetic in DecodePacket ample
// room.
constexpr std::size_t kMaxRowCountDigits = 9;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// from_chars takes a minus sign but no plus sign; "+-1" stays invalid.
std::string_view WithoutPlus(std::string_view s) {
  // "+5" becomes "5". A lone "+" is kept, and from_chars then rejects it.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  return s;
}

// A NUL inside a field would read back as two fields and shift everything after it.
void CheckField(std::string_view field, const char* what) {
  if (field.find('\0') != std::string_view::npos) {
    throw ProtocolError(std::string("packet: ") + what + " holds a NUL byte");
  }
}
}  // namespace

// The match is exact, case included. With repeated names the first column wins.
int Packet::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::string EncodePacket(const Packet& packet) {
  std::string out(kHeaderPrefix);
  for (const Column& c : packet.columns) {
    if (!IsAsciiLetter(c.type)) throw ProtocolError("packet: column type must be a letter");
    out.push_back(c.type);
  }
  // Without columns the rows are left out and the count is 0, since DecodePacket refuses rows
  // without columns.
  const std::size_t row_count = packet.columns.empty() ? 0 : packet.rows.size();
  out.push_back('\0');
  out += std::to_string(row_count);
  for (const Column& c : packet.columns) {
    if (c.name.empty()) throw ProtocolError("packet: a column has no name");
    CheckField(c.name, "a column name");
    out.push_back('\0');
    out += c.name;
  }
  for (std::size_t r = 0; r < row_count; ++r) {
    const auto& row = packet.rows[r];
    if (row.size() != packet.columns.size()) {
      throw ProtocolError("packet: row " + std::to_string(r + 1) + " has " +
                          std::to_string(row.size()) + " values for " +
                          std::to_string(packet.columns.size()) + " columns");
    }
    for (const std::string& value : row) {
      CheckField(value, "a value");
      out.push_back('\0');
      out += value;
    }
  }
  // With columns a and b and one row holding "x" and an empty value, the part after the header is
  // NUL 1 NUL a NUL b NUL x NUL NUL. The closing NUL marks where that empty last value ends.
  out.push_back('\0');
  return out;
}

Packet DecodePacket(std::string_view bytes) {
  if (bytes.empty()) throw ProtocolError("packet is empty");
  const std::size_t header_end = bytes.find('\0');
  if (header_end == std::string_view::npos) throw ProtocolError("packet header is not closed");
  const std::string_view header = bytes.substr(0, header_end);
  if (header.substr(0, kHeaderPrefix.size()) != kHeaderPrefix) {
    throw ProtocolError("packet: bad header");
  }
  Packet packet;
  packet.columns.reserve(header.size() - kHeaderPrefix.size());
  for (char type : header.substr(kHeaderPrefix.size())) {
    if (!IsAsciiLetter(type)) throw ProtocolError("packet: column type must be a letter");
    packet.columns.push_back(Column{{}, type});
  }
  if (bytes.back() != '\0') throw ProtocolError("packet is not closed by a NUL");

  // The fields lie between the NUL after the header and the closing NUL.
  std::size_t pos = header_end + 1;
  const std::size_t end = bytes.size() - 1;
  // This happens when the NUL that ends the header is also the last byte.
  if (pos > end) throw ProtocolError("packet has no row count");
  std::vector<std::string_view> fields;
  const std::string_view body = bytes.substr(pos, end - pos);
  fields.reserve(1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\0')));
  // The closing NUL sits at end, so the search always stops there. When the last value is empty,
  // pos equals end and an empty field is still added.
  while (true) {
    const std::size_t next = bytes.find('\0', pos);
    const std::size_t stop = next > end ? end : next;
    fields.push_back(bytes.substr(pos, stop - pos));
    if (stop == end) break;
    pos = stop + 1;
  }

  const std::string_view count_text = fields[0];
  if (count_text.empty() || count_text.size() > kMaxRowCountDigits) {
    throw ProtocolError("packet: bad row count");
  }
  std::uint64_t rows = 0;
  for (char c : count_text) {
    if (c < '0' || c > '9') throw ProtocolError("packet: bad row count");
    rows = rows * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::uint64_t columns = packet.columns.size();
  if (columns == 0 && rows != 0) throw ProtocolError("packet: rows without columns");
  // Two columns and three rows need 1 + 2 + 6 = 9 fields. The comparison comes before the rows are
  // allocated, so a large count with few bytes behind it fails without taking memory.
  const std::uint64_t expected = 1 + columns + rows * columns;
  if (fields.size() != expected) {
    throw ProtocolError("packet: " + std::to_string(fields.size()) + " fields where " +
                        std::to_string(rows) + " rows of " + std::to_string(columns) +
                        " columns need " + std::to_string(expected));
  }
  for (std::size_t c = 0; c < columns; ++c) {
    if (fields[1 + c].empty()) throw ProtocolError("packet: a column has no name");
    packet.columns[c].name = std::string(fields[1 + c]);
  }
  packet.rows.resize(rows);
  // Values start after the count and the names. With two columns, the first row takes fields 3 and
  // 4 and the second 5 and 6.
  std::size_t f = 1 + columns;
  for (auto& row : packet.rows) {
    row.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) row.emplace_back(fields[f++]);
  }
  return packet;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, with
// a dot whatever the locale: 0.1 gives "0.1".
std::string FormatFloat(double value) {
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

// Blank text counts as 0, while text that is no number gives nullopt, so callers can tell the two
// apart.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0;
  const std::string_view digits = WithoutPlus(t);
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so the end position must be checked as
  // well: "12x" parses 12 but is refused. A number beyond 32 bits fails through ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

// Follows the rules of ParseInteger, and takes fractions and exponents too: "+1.5e3" gives 1500.
std::optional<double> ParseFloat(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0;
  const std::string_view digits = WithoutPlus(t);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace q7sdk
