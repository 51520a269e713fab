// Comparing names (columns, sections, keys, connection-string keys) without
// regard to ASCII letter case. Bytes above 0x7F compare as they are.
#pragma once

#include <algorithm>
#include <string_view>

namespace kestrel {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace kestrel
