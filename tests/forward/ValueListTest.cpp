// The value list of a reply record: how the text is cut into values, and
// how one value reads as float, integer or text.
#include "forward/ValueList.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrel {
namespace {

using Values = std::vector<std::string>;

// The text is a std::string and not a char pointer, so that one case can hold a zero byte: its
// five characters are a, b, the zero, a bar and c, and only "ab" may come out.
struct SplitCase {
  const char* name;
  std::string text;
  Values values;
};

TEST(ValueList, SplitsAtBarsAndLineEndsKeepingQuotedTextTogether) {
  const SplitCase cases[] = {
      {"plain", "1000.5|200", {"1000.5", "200"}},
      {"empty pieces dropped", "1||2", {"1", "2"}},
      {"bars at both ends", "|a|", {"a"}},
      {"blanks stay in a piece", " 1 | 2 ", {" 1 ", " 2 "}},
      {"carriage return and line feed end a piece", "a\r\nb|c\nd", {"a", "b", "c", "d"}},
      {"quotes keep bars inside", "a\"b|c\"d|e", {"a\"b|c\"d", "e"}},
      {"single quotes too, the other quote inside", "'x|\"y'|z", {"'x|\"y'", "z"}},
      {"a line end inside quotes", "\"a\nb\"|c", {"\"a\nb\"", "c"}},
      {"unclosed quote runs to the end", "a|\"b|c", {"a", "\"b|c"}},
      {"a zero byte ends the text", std::string("ab\0|c", 5), {"ab"}},
      {"nothing", "", {}},
      {"only bars", "|||", {}},
  };
  for (const SplitCase& c : cases) {
    // Filled beforehand to show that the split replaces what the list held, even when the text
    // yields no values.
    Values values = {"left over"};
    SplitValueList(c.text, values);
    EXPECT_EQ(values, c.values) << c.name;
  }
}

TEST(ValueList, TwoBarsInARowMoveTheLaterValuesForward) {
  Values values;
  SplitValueList("1||2", values);
  // "1||2" is cut into "1" and "2", so the 2 sits at index 1 and index 2 is already past the end.
  // A position outside the list throws, unlike text that is no number, which reads as zero.
  EXPECT_EQ(ValueFloat(values, 1), 2.0);
  EXPECT_THROW(ValueText(values, 2), std::out_of_range);
  EXPECT_THROW(ValueText(values, -1), std::out_of_range);
}

TEST(ValueList, ValuesAreTrimmedAndReadAsNumbersOrZero) {
  const Values values = {" 12.5 ", "abc",   "1e3",  "+5",          "1.5x", "",
                         "nan",    "-0.25", " 42 ", "99999999999", "7.9"};
  EXPECT_EQ(ValueText(values, 0), "12.5");
  EXPECT_EQ(ValueFloat(values, 0), 12.5);
  EXPECT_EQ(ValueFloat(values, 1), 0.0);  // letters read as float
  EXPECT_EQ(ValueFloat(values, 2), 1000.0);
  EXPECT_EQ(ValueFloat(values, 3), 5.0);
  // The whole text has to be a number: "1.5x" gives 0 and not 1.5.
  EXPECT_EQ(ValueFloat(values, 4), 0.0);
  EXPECT_EQ(ValueFloat(values, 5), 0.0);
  EXPECT_EQ(ValueFloat(values, 6), 0.0);
  // The expected fractions, like 12.5 above, are exact in binary, so comparing for equality works.
  EXPECT_EQ(ValueFloat(values, 7), -0.25);
  EXPECT_EQ(ValueInteger(values, 8), 42);
  EXPECT_EQ(ValueInteger(values, 1), 0);
  EXPECT_EQ(ValueInteger(values, 9), 0);   // beyond 32 bits
  // 7.9 is not cut down to 7.
  EXPECT_EQ(ValueInteger(values, 10), 0);  // not an integer
}

}  // namespace
}  // namespace kestrel
