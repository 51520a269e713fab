#include "platform/Gbk.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(Gbk, KnownBytesAndRoundTrips) {
  const std::string gbk = GBK("初始化完毕");
  EXPECT_EQ(gbk, "\xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB1\xCF");
  EXPECT_EQ(GbkToUtf8(gbk), "初始化完毕");
  EXPECT_EQ(Utf16ToGbk(GbkToUtf16(gbk)), gbk);
  EXPECT_EQ(GbkToUtf16("abc"), u"abc");
}

TEST(Gbk, UnconvertibleBytesBecomeQuestionMarks) {
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a?b");
  EXPECT_EQ(Utf8ToGbk("x\xC0"), "x?");
  EXPECT_EQ(GbkToUtf8(""), "");
}

}  // namespace
}  // namespace kestrel::platform
