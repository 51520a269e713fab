/*
 * Checks that one test offset shifts both the tick count and the local date, that fine-timer holds
 * are counted by scope, and that formatted fields are zero-padded. The offset stays in force until
 * it is set again, so the test that moves it also puts it back.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(Clock, OffsetMovesTickAndDate) {
  const std::uint32_t t0 = GetTickCount();
  const LocalTime d0 = LocalNow();
  SetClockOffsetForTesting(std::chrono::hours(24));
  // 24 h is 86,400,000 ms, which still fits the 32-bit tick difference.
  EXPECT_GE(TicksSince(t0), 24u * 3600u * 1000u);
  EXPECT_NE(FormatDate(LocalNow()), FormatDate(d0));
  SetClockOffsetForTesting(std::chrono::milliseconds(0));
  EXPECT_LT(TicksSince(t0), 60000u);
}

TEST(Clock, FineTimerHoldsNestAndAreGivenBack) {
  // Counted relative to the start, so holds taken elsewhere do not matter.
  const int before = platform::FineTimerHolds();
  {
    const platform::FineTimer outer;
    {
      const platform::FineTimer inner;
      EXPECT_EQ(platform::FineTimerHolds(), before + 2);
    }
    EXPECT_EQ(platform::FineTimerHolds(), before + 1);
  }
  EXPECT_EQ(platform::FineTimerHolds(), before);
}

TEST(Clock, Formats) {
  const LocalTime t{2026, 12, 2, 9, 5, 7, 42};
  EXPECT_EQ(FormatDate(t), "2026-12-02");
  EXPECT_EQ(FormatTimeOfDay(t), "090507.042");
}

}  // namespace
}  // namespace kestrel::platform
