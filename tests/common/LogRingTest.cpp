#include "common/LogRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

// Puts one line with `text` into the ring; false when it has no room.
bool Put(TLogRing& ring, std::uint64_t seq, const std::string& text) {
  const std::string category = "COM";
  const std::size_t fixed = TLogRing::kHeaderBytes + category.size();
  const TLogRing::Place place = ring.Reserve(fixed + text.size());
  if (place.data == nullptr) return false;
  EXPECT_GE(place.span, fixed + text.size());
  std::copy(category.begin(), category.end(), place.data + TLogRing::kHeaderBytes);
  std::copy(text.begin(), text.end(), place.data + fixed);
  TLogLineView line;
  line.seq = seq;
  line.category = std::string_view(place.data + TLogRing::kHeaderBytes, category.size());
  line.text = std::string_view(place.data + fixed, text.size());
  line.level = 3;
  line.thread_id = 77;
  ring.Commit(place, line);
  return true;
}

std::string TextOf(std::uint64_t seq) {
  // Sizes from a few bytes to several kilobytes, so that records meet the
  // ring's end at every offset.
  return std::string(1 + (seq * 7919) % 6000, static_cast<char>('a' + seq % 26));
}

// Reads every record there is; checks each is the next one expected.
void Drain(TLogRing& ring, std::uint64_t& expected) {
  std::uint32_t at = ring.ReadPos();
  const std::uint32_t head = ring.Head();
  TLogLineView line;
  while (ring.Next(at, head, line)) {
    ASSERT_EQ(line.seq, expected);
    EXPECT_EQ(line.category, "COM");
    EXPECT_EQ(line.text, TextOf(expected));
    EXPECT_EQ(line.level, 3);
    EXPECT_EQ(line.thread_id, 77u);
    ++expected;
  }
  ring.ReleaseUpTo(at);
}

TEST(LogRingTest, RecordsComeBackWholeInOrderAcrossTheEndAndAFullRingRefuses) {
  TLogRing ring;
  ring.Lock();
  ring.GiveTo(77);
  std::uint64_t next = 0;
  std::uint64_t expected = 0;
  std::size_t refusals = 0;
  while (next < 3000) {
    // Fill until refused, then take everything: the ring goes round many times.
    while (Put(ring, next, TextOf(next))) ++next;
    ++refusals;
    Drain(ring, expected);
    EXPECT_TRUE(ring.Empty());
    ASSERT_TRUE(Put(ring, next, TextOf(next))) << "an empty ring refused a line";
    ++next;
  }
  Drain(ring, expected);
  EXPECT_EQ(expected, next);
  EXPECT_GT(refusals, 20u);
}

// A ring emptied a little way in keeps going there: starting again at its
// beginning then would leave it only the bytes before the old position.
TEST(LogRingTest, AnEmptiedRingStillTakesAtLeastHalfOfWhatItHolds) {
  const std::string text(200, 'z');
  const std::size_t record = TLogRing::kHeaderBytes + 3 + text.size() + 5;  // padded to 8
  for (const int first_lines : {1, 10, 300, 600, 900}) {
    SCOPED_TRACE(first_lines);
    TLogRing ring;
    ring.Lock();
    ring.GiveTo(77);
    std::uint64_t seq = 0;
    for (int i = 0; i < first_lines; ++i) ASSERT_TRUE(Put(ring, seq++, text));
    const std::uint32_t head = ring.Head();
    std::uint32_t at = ring.ReadPos();
    TLogLineView line;
    int read = 0;
    while (ring.Next(at, head, line)) ++read;
    EXPECT_EQ(read, first_lines);
    ring.ReleaseUpTo(at);
    ASSERT_TRUE(ring.Empty());
    std::size_t taken = 0;
    while (Put(ring, seq++, text)) taken += record;
    EXPECT_GE(taken, TLogRing::kCapacity / 2);
  }
}

TEST(LogRingTest, OneProducerAndOneConsumerAtOnce) {
  TLogRing ring;
  ring.Lock();
  ring.GiveTo(77);
  constexpr std::uint64_t kLines = 20000;
  std::thread producer([&] {
    for (std::uint64_t seq = 0; seq < kLines;) {
      if (Put(ring, seq, TextOf(seq))) {
        ++seq;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint64_t expected = 0;
  while (expected < kLines && !::testing::Test::HasFatalFailure()) {
    Drain(ring, expected);
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(expected, kLines);
}

}  // namespace
}  // namespace kestrel
