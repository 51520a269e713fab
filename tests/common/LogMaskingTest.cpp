/*
 * Checks two steps of logging packets: blanking the values of named columns, and turning a
 * packet's bytes into log text. The masking cases form a table whose texts pass through Marks
 * before MaskLogFields edits them in place. Their common layout is a row count, the column names
 * and then the rows of values, with a field mark after each item. The PacketAsLogText tests format
 * into a string that is used again, so its earlier content must not show.
 */
#include "common/LogMasking.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kestrel {
namespace {

// "|" stands for the field mark 0x01 in the cases below.
std::string Marks(std::string text) {
  for (char& c : text) {
    if (c == '|') c = '\x01';
  }
  return text;
}

// One masking case. `what` also becomes the test's name, so it must stay unique once its other
// characters are turned into underscores; `fields` is a comma-separated list of column names.
struct MaskCase {
  const char* what;
  const char* text;
  const char* fields;
  const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.what; }

class LogMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(LogMasking, MasksEveryRowOfTheNamedColumns) {
  const MaskCase& c = GetParam();
  std::string text = Marks(c.text);
  MaskLogFields(text, c.fields);
  EXPECT_EQ(text, Marks(c.masked));
  // Masking puts one star for each byte, so the length must not change.
  EXPECT_EQ(text.size(), Marks(c.text).size());
}

// In the first case the count 2 is followed by six items: one row of names and two of values, so 6
// / 3 = 2 columns. "password" is the second, which makes "secret" and "pw" the values to mask. In
// "a value short" only five items follow, which three rows cannot share evenly, so names and
// values are all starred.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogMasking,
    ::testing::Values(
        MaskCase{"two rows", "Msg=|2|user|password|ann|secret|bob|pw|,queue=3", "password",
                 "Msg=|2|user|password|ann|******|bob|**|,queue=3"},
        MaskCase{"first column", "|1|password|user|abc|ann|", "password",
                 "|1|password|user|***|ann|"},
        MaskCase{"two names", "|1|user|password|ann|secret|", "user,password",
                 "|1|user|password|***|******|"},
        MaskCase{"every column of the name, in any case",
                 "|2|password|user|PassWord|s1|ann|t1|s22|bob|t22|", "password",
                 "|2|password|user|PassWord|**|ann|**|***|bob|***|"},
        MaskCase{"a value that looks like the name is no column", "|2|user|pw|password|x|y|z|",
                 "password", "|2|user|pw|password|x|y|z|"},
        MaskCase{"gbk value keeps its byte length", "|1|password|\xC3\xDC\xC2\xEB|", "password",
                 "|1|password|****|"},
        MaskCase{"empty value", "|3|password|x||y|", "password", "|3|password|*||*|"},
        MaskCase{"row count with blanks", "| 1 |password|abc|", "password", "| 1 |password|***|"},
        MaskCase{"name absent", "|1|user|ann|", "password", "|1|user|ann|"},
        MaskCase{"name only as part of a field", "|1|xpassword|abc|", "password",
                 "|1|xpassword|abc|"},
        MaskCase{"no field marks", "password=abc", "password", "password=abc"},
        MaskCase{"row count not a number", "|x|password|abc|", "password", "|x|password|abc|"},
        MaskCase{"row count zero", "|0|password|", "password", "|0|password|"},
        MaskCase{"no fields named", "|1|password|abc|", "", "|1|password|abc|"},
        MaskCase{"empty name between commas", "|1|a||b|1|z|2|", "x,,y", "|1|a||b|1|*|2|"},
        // Marks that do not make rows of equal width: no column can be told
        // apart, so nothing after the row count is left in clear.
        MaskCase{"a value short", "|2|user|password|ann|secret|bob|", "password",
                 "|2|****|********|***|******|***|"},
        MaskCase{"more rows announced than there are", "|5|password|abc|", "password",
                 "|5|********|***|"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names: "two rows" becomes
      // "two_rows".
      std::string name = info.param.what;
      for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(PacketAsLogText, SeparatorsBecomeFieldMarksAndAFieldMarkInsideBecomesText) {
  // The literal is split after its NULs because "\0" directly followed by a digit would be read as
  // one longer octal escape.
  const char packet[] =
      "R4P1:S\0"
      "1\0pass\x01word\0\x01";  // closed by the literal's NUL
  std::string text;
  // The length is passed explicitly, since a string built from the pointer alone would end at the
  // first NUL.
  PacketAsLogText(std::string(packet, sizeof packet), text);
  EXPECT_EQ(text, Marks("R4P1:S|1|pass\\x01word|\\x01|"));
  PacketAsLogText("", text);
  EXPECT_EQ(text, "");
}

// One string formats packet after packet: nothing of a longer packet stays
// behind a shorter one, with or without field marks inside.
TEST(PacketAsLogText, AKeptStringCarriesNothingIntoTheNextPacket) {
  // The bytes of a literal, its NULs included and its closing one left out.
  const auto packet = [](const auto& literal) { return std::string(literal, sizeof literal - 1); };
  const std::string long_packet = packet(
      "R4P1:S\0"
      "2\0name\0password\0Zhang San\0secret99\0");
  struct Case {
    std::string packed;
    std::string text;
  };
  // The order matters: the long packet comes first so that its content is there to leak into the
  // shorter ones. The third has a field mark inside, which grows from one byte to the four
  // characters \x01, and the long packet returns at the end, after an empty one.
  const Case cases[] = {
      {long_packet, Marks("R4P1:S|2|name|password|Zhang San|secret99|")},
      {packet("R4P1:S\0"
              "1\0"),
       Marks("R4P1:S|1|")},
      {packet("R4P1:S\0"
              "1\0a\x01\0"),
       Marks("R4P1:S|1|a\\x01|")},
      {"x", "x"},
      {"", ""},
      {long_packet, Marks("R4P1:S|2|name|password|Zhang San|secret99|")},
  };
  // Declared outside the loop on purpose; a fresh string for each case would test nothing about
  // leftovers.
  std::string text;
  for (const Case& c : cases) {
    PacketAsLogText(c.packed, text);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace kestrel
