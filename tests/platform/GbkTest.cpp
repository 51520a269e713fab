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
