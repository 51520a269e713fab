#include "norv/PasswordDescramble.h"

#include <vector>

namespace kestrel::norv {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> DescramblePassword(std::string_view scrambled, std::string_view key) {
  if (key.empty() || scrambled.size() < 2 || scrambled.size() % 2 != 0) return std::nullopt;
  std::vector<int> bytes;
  for (std::size_t i = 0; i < scrambled.size(); i += 2) {
    const int high = HexDigit(scrambled[i]);
    const int low = HexDigit(scrambled[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(high * 16 + low);
  }
  std::string password;
  int previous = bytes[0];  // the random first byte
  std::size_t k = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const int mixed = bytes[i] ^ static_cast<unsigned char>(key[k]);
    k = (k + 1) % key.size();
    // (previous + b) mod 255 = mixed; b = 0 cannot be in a text, so a
    // remainder of 0 stands for the byte 255.
    int b = ((mixed - previous) % 255 + 255) % 255;
    if (b == 0) b = 255;
    password.push_back(static_cast<char>(b));
    previous = bytes[i];
  }
  return password;
}

}  // namespace kestrel::norv
