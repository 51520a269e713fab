// The batch-order client's reading of ZJZHMM, written here from the format
// alone so that the tests check the scrambler against an independent inverse.
#pragma once

#include <string>

namespace kestrel::test {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1000;  // lower case or anything else: the byte comes out wrong
}

inline std::string Descramble(const std::string& hex, const std::string& key) {
  std::string password;
  int previous = HexValue(hex[0]) * 16 + HexValue(hex[1]);
  for (std::size_t i = 2, turn = 0; i + 1 < hex.size(); i += 2, ++turn) {
    const int value = HexValue(hex[i]) * 16 + HexValue(hex[i + 1]);
    int b = ((value ^ static_cast<unsigned char>(key[turn % key.size()])) - previous) % 255;
    if (b < 0) b += 255;
    password += static_cast<char>(b == 0 ? 255 : b);
    previous = value;
  }
  return password;
}

}  // namespace kestrel::test
