// The client's reading of ZJZHMM against the task's scrambler.
#include "norv/PasswordDescramble.h"

#include <gtest/gtest.h>

#include <random>

#include "forward/ScramblePassword.h"

namespace kestrel::norv {
namespace {

// Worked out by hand from the format with a fixed first byte.
TEST(DescramblePassword, ReadsKnownColumns) {
  EXPECT_EQ(DescramblePassword("3C262411273509", "KsDemo7"), "111111");
  EXPECT_EQ(DescramblePassword("3c262411273509", "KsDemo7"), "111111");
  EXPECT_EQ(DescramblePassword("FF36CC95AE", "Falcon"), "pw-8");
  // The key's characters are used in turn: "abc" wraps twice.
  EXPECT_EQ(DescramblePassword("0050E077CA62FB52E8", "abc"), "12345678");
  EXPECT_EQ(DescramblePassword("07", "KsDemo7"), "");
}

TEST(DescramblePassword, RefusesWhatIsNoScrambledText) {
  for (const char* text : {"", "3", "3G", "123", "3C26241127350"}) {
    EXPECT_EQ(DescramblePassword(text, "KsDemo7"), std::nullopt) << text;
  }
  EXPECT_EQ(DescramblePassword("3C262411273509", ""), std::nullopt);
}

TEST(DescramblePassword, AnotherKeyGivesAnotherPassword) {
  const auto read = DescramblePassword("3C262411273509", "XsDemo7");
  ASSERT_TRUE(read);
  EXPECT_NE(*read, "111111");
}

// Every byte a GBK text can hold, lengths up to the column's 63 bytes.
TEST(DescramblePassword, ReadsBackWhatTheTaskScrambles) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string password(random() % 64, ' ');
    for (char& c : password) c = static_cast<char>(1 + random() % 255);
    const std::string key = round % 2 == 0 ? "KsDemo7" : "Falcon";
    EXPECT_EQ(DescramblePassword(ScramblePassword(password, key, ""), key), password);
  }
}

}  // namespace
}  // namespace kestrel::norv
