/*
 * Cuts a reply's text into pieces and turns single pieces into numbers. SplitValueList fills the
 * list that ValueText indexes, and the numeric reads go through ValueText, so a missing position
 * raises while an unreadable number becomes 0.
 */
#include "forward/ValueList.h"

#include <charconv>
#include <stdexcept>

#include "common/Trim.h"
#include "db/IntegerText.h"

namespace kestrel {
namespace {

bool EndsPiece(char c) { return c == '|' || c == '\r' || c == '\n' || c == '\0'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }

}  // namespace

void SplitValueList(const std::string& text, std::vector<std::string>& values) {
  values.clear();
  // A zero byte ends the text as it ends the client's string.
  const std::size_t size = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
  std::size_t at = 0;
  while (at < size) {
    while (at < size && (text[at] == '\r' || text[at] == '\n')) ++at;
    const std::size_t head = at;
    // The open quote character, or 0 outside quotes. While it is set, bars and line breaks are
    // plain text, so a|'b|c'||d gives a, 'b|c' and d; a quote never closed runs to the end of the
    // text.
    char quote = 0;
    while (at < size) {
      const char c = text[at];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (IsQuote(c)) {
        quote = c;
      } else if (EndsPiece(c)) {
        break;
      }
      ++at;
    }
    if (at > head) values.push_back(text.substr(head, at - head));
    ++at;  // past the separator
  }
}

std::string ValueText(const std::vector<std::string>& values, int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= values.size()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(position) + ")");
  }
  return Trim(values[static_cast<std::size_t>(position)]);
}

double ValueFloat(const std::vector<std::string>& values, int position) {
  return TextToFloatOrZero(ValueText(values, position));
}

std::int32_t ValueInteger(const std::vector<std::string>& values, int position) {
  return TextToIntegerOrZero(ValueText(values, position));
}

double TextToFloatOrZero(const std::string& text) {
  const std::string_view number = TrimView(text);
  if (number.empty()) return 0;
  std::size_t start = 0;
  if (number[0] == '+') start = 1;  // from_chars takes '-' but not '+'
  if (start >= number.size()) return 0;
  // Digits, a point or a sign only: no "inf" or "nan".
  const char first = number[start];
  // The sign test needs start == 0, so "+-5" gives 0 instead of -5.
  if (!((first >= '0' && first <= '9') || first == '.' || (first == '-' && start == 0))) return 0;
  double value = 0;
  // The whole text must be consumed: "1.5e2" gives 150, but "12abc" gives 0, not 12. A value
  // outside double's range sets ec and also gives 0.
  const auto [end, ec] = std::from_chars(number.data() + start, number.data() + number.size(),
                                         value, std::chars_format::general);
  if (ec != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

std::int32_t TextToIntegerOrZero(const std::string& text) {
  return TryStrToInt(TrimView(text)).value_or(0);
}

}  // namespace kestrel
