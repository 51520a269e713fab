// The password column: read back with the key by an inverse written from the
// format alone, a fresh first byte per call, the fallback key.
#include "forward/ScramblePassword.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "forward/ScrambleInverse.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

bool IsUpperHex(const std::string& text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(ScramblePassword, ReadsBackWithTheKeyInUse) {
  const std::string key = "Kx7#pQ2";
  // The key's characters wrap around after seven bytes; GBK bytes above 0x80
  // and the highest ones a text can hold come back too.
  const std::string passwords[] = {"1", "pw123456", "0123456789abcdefghij", GBK("密码Ab9"),
                                   std::string("\x81\xFE\x7F\xFF", 4)};
  for (const std::string& password : passwords) {
    const std::string scrambled = ScramblePassword(password, key, "fallbk");
    EXPECT_EQ(scrambled.size(), 2 + 2 * password.size());
    EXPECT_TRUE(IsUpperHex(scrambled)) << scrambled;
    EXPECT_EQ(test::Descramble(scrambled, key), password);
  }
  // With the main key empty the fallback key takes its place.
  const std::string scrambled = ScramblePassword("pw123456", "", "fallbk");
  EXPECT_EQ(test::Descramble(scrambled, "fallbk"), "pw123456");
  EXPECT_NE(test::Descramble(scrambled, "Kx7#pQ2"), "pw123456");
}

TEST(ScramblePassword, FirstByteIsDrawnAnewForEveryCall) {
  std::set<std::string> first_bytes;
  std::set<std::string> outputs;
  for (int i = 0; i < 16; ++i) {
    const std::string scrambled = ScramblePassword("pw123456", "Kx7#pQ2", "");
    first_bytes.insert(scrambled.substr(0, 2));
    outputs.insert(scrambled);
  }
  // Sixteen draws from 256 values all alike: one chance in 256^15.
  EXPECT_GT(first_bytes.size(), 1u);
  EXPECT_GT(outputs.size(), 1u);
}

TEST(ScramblePassword, EmptyPasswordGivesTwoDigitsAndNoKeyIsRefused) {
  const std::string scrambled = ScramblePassword("", "Kx7#pQ2", "");
  EXPECT_EQ(scrambled.size(), 2u);
  EXPECT_TRUE(IsUpperHex(scrambled));
  EXPECT_THROW(ScramblePassword("pw", "", ""), std::invalid_argument);
}

}  // namespace
}  // namespace kestrel
