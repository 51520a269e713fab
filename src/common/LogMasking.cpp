#include "common/LogMasking.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "common/Trim.h"

namespace kestrel {
namespace {

constexpr char kFieldMark = '\x01';
constexpr std::size_t npos = std::string::npos;

// A decimal number with an optional sign, or -1 when the text is not one.
std::int64_t DecimalOrMinusOne(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

// The position of the n-th field mark after `from` (the first after it is
// number 1), or npos.
std::size_t NthMarkAfter(std::string_view text, std::size_t from, std::int64_t n) {
  std::size_t at = from;
  for (std::int64_t i = 0; i < n; ++i) {
    at = text.find(kFieldMark, at + 1);
    if (at == npos) return npos;
  }
  return at;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every field from the one after `mark` up to `last`.
void Blank(std::span<char> text, std::size_t from, std::size_t to) {
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(from),
            text.begin() + static_cast<std::ptrdiff_t>(to), '*');
}

void MaskFrom(std::span<char> text, std::size_t mark, std::size_t last) {
  const std::string_view view(text.data(), text.size());
  for (std::size_t at = mark; at != npos && at < last;) {
    const std::size_t end = std::min(view.find(kFieldMark, at + 1), last);
    Blank(text, at + 1, end);
    at = end;
  }
}

}  // namespace

void PacketAsLogText(std::string_view packed, std::string& text) {
  // The common packet, without a field mark of its own: a byte for a byte,
  // in one pass.
  text.resize(packed.size());
  char* out = text.data();
  bool marked = false;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const char c = packed[i];
    marked |= c == kFieldMark;
    out[i] = c == '\0' ? kFieldMark : c;
  }
  if (!marked) return;
  text.clear();
  for (char c : packed) {
    if (c == '\0') {
      text.push_back(kFieldMark);
    } else if (c == kFieldMark) {
      text += "\\x01";
    } else {
      text.push_back(c);
    }
  }
}

void MaskLogField(std::span<char> masked, std::string_view name) {
  const std::string_view text(masked.data(), masked.size());
  const std::size_t first = text.find(kFieldMark);
  if (first == npos) return;
  const std::size_t last = text.rfind(kFieldMark);
  const std::size_t second = text.find(kFieldMark, first + 1);
  if (second == npos) return;
  const std::int64_t rows =
      DecimalOrMinusOne(TrimView(std::string_view(text).substr(first + 1, second - first - 1)));
  if (rows <= 0) return;
  const auto marks = static_cast<std::int64_t>(
      std::count(text.begin() + static_cast<std::ptrdiff_t>(first),
                 text.begin() + static_cast<std::ptrdiff_t>(last) + 1, kFieldMark));
  // Marks = the count field, the column names, the rows' values, the closing mark.
  const std::int64_t columns = (marks - 2) / (rows + 1);
  if (columns <= 0 || columns * (rows + 1) != marks - 2) {
    MaskFrom(masked, second, last);
    return;
  }

  // Every column whose name is `name` in any letter case, each in every row.
  std::size_t name_at = second;
  for (std::int64_t column = 0; column < columns && name_at != npos && name_at < last; ++column) {
    const std::size_t name_end = text.find(kFieldMark, name_at + 1);
    if (name_end == npos) return;
    if (SameNameIgnoringCase(std::string_view(text).substr(name_at + 1, name_end - name_at - 1),
                             name)) {
      for (std::size_t value = NthMarkAfter(text, name_at, columns); value != npos && value < last;
           value = NthMarkAfter(text, value, columns)) {
        Blank(masked, value + 1, std::min(text.find(kFieldMark, value + 1), last));
      }
    }
    name_at = name_end;
  }
}

void MaskLogField(std::string& text, std::string_view name) {
  MaskLogField(std::span<char>(text.data(), text.size()), name);
}

void MaskLogFields(std::span<char> text, std::string_view fields) {
  if (fields.empty()) return;
  for (;;) {
    const std::size_t comma = fields.find(',');
    MaskLogField(text, fields.substr(0, comma));
    if (comma == npos) return;
    fields.remove_prefix(comma + 1);
  }
}

void MaskLogFields(std::string& text, std::string_view fields) {
  MaskLogFields(std::span<char>(text.data(), text.size()), fields);
}

}  // namespace kestrel
