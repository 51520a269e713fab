#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
  EXPECT_EQ(GbkToUtf8("a\xFF"
                      "b"),
            "a?b");
  EXPECT_EQ(Utf8ToGbk("x\xC0"), "x?");
  EXPECT_EQ(GbkToUtf8(""), "");
}

// GBK's user-defined and unassigned codes are refused on both platforms
// (Windows' code page 936 would map them into the Private Use Area), and a
// refused unit costs one byte (one UTF-16 unit), so the rest still reads.
TEST(Gbk, InvalidGbkIsRefusedAlikeOnEveryPlatform) {
  const struct {
    std::string gbk;
    std::string utf8;
  } decoded[] = {
      {"\xA1\x40", "?@"},                     // user-defined area
      {"\xAA\xA1", "??"},                     // user-defined area, trail re-read as a lone lead
      {"\xFE\xFEz", "??z"},                   // user-defined area
      {"\x80", "€"},                          // both map the euro sign here
      {"\xFF", "?"},        {"a\x81", "a?"},  // a lead byte cut off
      {"\x81\x20", "? "},   {"\xB3\xF5\xA1\x40\xCA\xBC", "初?@始"},
  };
  for (const auto& c : decoded) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.utf8;
  EXPECT_EQ(GbkToUtf16("\xA1\x40"), u"?@");

  EXPECT_EQ(Utf16ToGbk(u"a\uE000b"), "a?b");  // private use has no GBK code
  EXPECT_EQ(Utf16ToGbk(std::u16string(1, u'\xD83D')), "?");
  EXPECT_EQ(Utf16ToGbk(u"\U0001F600"), "??");
  EXPECT_EQ(Utf8ToGbk("\xEE\x80\x80"), "???");  // U+E000
  EXPECT_EQ(Utf8ToGbk("x\U0001F600y"), "x????y");
  EXPECT_EQ(Utf8ToGbk("\xC0\x80"), "??");  // an overlong NUL
  EXPECT_EQ(Utf8ToGbk("€"), "\x80");
}

// Worker threads and the window thread convert at the same time; each
// conversion must stand on its own (ThreadSanitizer watches the converter's
// loading and unloading here).
TEST(Gbk, ThreadsConvertAtTheSameTime) {
  const std::string gbk = GBK("初始化完毕");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (Utf8ToGbk("初始化完毕") != gbk || GbkToUtf8(gbk) != "初始化完毕" ||
            Utf16ToGbk(GbkToUtf16(gbk)) != gbk) {
          ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kestrel::platform
