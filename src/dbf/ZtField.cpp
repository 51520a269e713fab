/*
 * Converts between the fixed-width text of a record's column and strings, integers and
 * floating-point numbers. A read trims the column's bytes to a view and, for a number, tries a
 * strict integer parse before a floating-point one. A write formats its value as text and ends in
 * Store, which fills the column's whole width. A field holds no value of its own: it works on its
 * owner's record buffer, so a store changes memory and not the file.
 */
#include "dbf/ZtField.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "dbf/DbfError.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

bool IsNumericType(char type) { return type == 'N' || type == 'F'; }

// The length of bytes[0, n) without its trailing spaces. Wide text columns
// are mostly padding, so it is skipped sixteen bytes at a time.
std::size_t TrimTrailingSpaces(const char* bytes, std::size_t n) {
  static constexpr char kSpaces[] = "                ";
  constexpr std::size_t kStep = sizeof kSpaces - 1;
  while (n >= kStep && std::memcmp(bytes + n - kStep, kSpaces, kStep) == 0) n -= kStep;
  while (n > 0 && bytes[n - 1] == ' ') --n;
  return n;
}

// Text with anything after the digits, or a value outside 32 bits, gives nothing instead of a
// partial or clamped result; FieldTextAsInteger relies on that to fall back to ParseFloat.
std::optional<std::int32_t> ParseDecimalInteger(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  if (text[i] == '+') {  // from_chars takes '-' but not '+'
    ++i;
    // Without this check "+-5" would be read as -5, since from_chars accepts the minus after the
    // skipped plus.
    if (i < text.size() && text[i] == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + i, end, value);
  // from_chars stops at the first byte it cannot use: for "12.5" it yields 12 with ptr at the
  // point, which must not pass as an integer.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Digits with an optional point and exponent; no "inf" or "nan".
bool LooksLikeNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and a lone
  // sign do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int exponent_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> ParseFloat(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (!LooksLikeNumber(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond the range of double, such as "1e999", gives nothing, so FieldTextAsInteger
  // turns it into 0 and does not clamp it.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined behaviour.
std::int32_t TruncateToInt32(double value) {
  const double truncated = std::trunc(value);
  if (truncated <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (truncated >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(truncated);
}

}  // namespace

TField::TField(const std::unique_ptr<char[]>& record_buffer, const TFieldDescriptor& descriptor)
    : record_buffer_(record_buffer), descriptor_(descriptor) {}

char* TField::Bytes() const {
  // record_buffer_ refers to the owner's pointer itself, so the field notices when the owner frees
  // or replaces the buffer.
  if (!record_buffer_) throw DbfError(GBK("文件尚未打开"));
  return record_buffer_.get() + descriptor_.displacement;
}

std::string_view StoredFieldText(const char* bytes, std::size_t width) {
  // Trimmed first, so the search for a zero byte covers only the text: past
  // the trimmed end there are only spaces.
  std::size_t n = TrimTrailingSpaces(bytes, width);
  if (const void* zero = std::memchr(bytes, '\0', n)) {
    // Spaces before the zero byte were hidden from the first trim: "AB", two spaces, a zero and
    // "xy" must read as "AB".
    n = TrimTrailingSpaces(bytes, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes));
  }
  return std::string_view(bytes, n);
}

std::int32_t FieldTextAsInteger(std::string_view text) {
  if (const auto value = ParseDecimalInteger(text)) return *value;
  const double number = ParseFloat(text).value_or(0.0);
  // The small addition lifts values just under a whole number: "2.999999999" gives 3, while "12.5"
  // still gives 12.
  return TruncateToInt32(number + 0.00000001);
}

std::optional<std::int32_t> FieldTextAsWholeDecimal(std::string_view text) {
  return ParseDecimalInteger(text);
}

std::string_view TField::Text() const { return StoredFieldText(Bytes(), descriptor_.length); }

std::string TField::AsString() const { return std::string(Text()); }

void TField::Store(std::string_view text, bool right_aligned) {
  char* bytes = Bytes();
  const std::size_t width = descriptor_.length;
  // Text of exactly the field's width also takes this path, so the padding below is at least one
  // byte.
  if (text.size() >= width) {
    std::memcpy(bytes, text.data(), width);
    return;
  }
  const std::size_t pad = width - text.size();
  // "42" in a field of width 6 gets four spaces and then the digits.
  if (right_aligned) {
    std::memset(bytes, ' ', pad);
    std::memcpy(bytes + pad, text.data(), text.size());
  } else {
    std::memcpy(bytes, text.data(), text.size());
    std::memset(bytes + text.size(), ' ', pad);
  }
}

void TField::SetAsString(std::string_view text) { Store(text, IsNumericType(descriptor_.type)); }

std::int32_t TField::AsInteger() const { return FieldTextAsInteger(Text()); }

void TField::SetAsInteger(std::int32_t value) {
  // The longest value, "-2147483648", needs 11 characters, so to_chars cannot run out of room.
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  SetAsString(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TField::SetAsFloat(double value) {
  // Room for the widest fixed-point double (309 digits) with 255 decimals.
  char digits[640];
  const auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed,
                    static_cast<int>(descriptor_.decimals));
  // Padded to the field length on the left whatever the type, as the text
  // of "%*.*f" is.
  Store(std::string_view(digits, ec == std::errc() ? static_cast<std::size_t>(end - digits) : 0),
        true);
}

}  // namespace kestrel
