// The log writer's spare lines: a line given back is taken again with its
// fields cleared and its text's storage kept; long texts and lines beyond the
// pool's size are released; lines go back and forth between threads.
#include "common/LogLinePool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

TEST(LogLinePool, AGivenLineIsTakenAgainClearedWithItsTextStorage) {
  TLogLinePool pool;
  TLogMessage* line = pool.Take();
  line->Category = "COM";
  line->Text.assign(200, 'x');
  line->Level = 3;
  line->RetryCount = 5;
  line->ThreadId = 77;
  line->MaskFields = "password";
  // Read before Give, because the line belongs to the pool from then on. Finding the same capacity
  // after the next Take shows that the text was emptied without giving up its buffer.
  const std::size_t capacity = line->Text.capacity();
  pool.Give(line);
  TLogMessage* again = pool.Take();
  EXPECT_EQ(again, line);
  EXPECT_TRUE(again->Category.empty());
  EXPECT_TRUE(again->Text.empty());
  EXPECT_EQ(again->Text.capacity(), capacity);
  EXPECT_EQ(again->Level, 0);
  EXPECT_EQ(again->RetryCount, 0);
  EXPECT_EQ(again->ThreadId, 0u);
  EXPECT_TRUE(again->MaskFields.empty());
  pool.Give(again);
}

TEST(LogLinePool, ALongTextsStorageGoesWithTheLine) {
  TLogLinePool pool;
  TLogMessage* line = pool.Take();
  // One character past the limit, so the capacity is above kKeptTextBytes however the string
  // rounds it. The check below is on capacity and not on the pointer, as a new line may get a
  // released one's address.
  line->Text.assign(TLogLinePool::kKeptTextBytes + 1, 'x');
  pool.Give(line);
  TLogMessage* again = pool.Take();
  EXPECT_LE(again->Text.capacity(), TLogLinePool::kKeptTextBytes);
  pool.Give(again);
}

TEST(LogLinePool, KeepsAtMostItsSizeOfLines) {
  TLogLinePool pool;
  std::vector<TLogMessage*> lines;
  for (std::uint32_t i = 0; i < TLogLinePool::kLines + 10; ++i) lines.push_back(pool.Take());
  for (TLogMessage* line : lines) pool.Give(line);  // the last ten are released
  // Lines go back in the order they were taken, so the first kLines of them fill the pool. The
  // last ten pointers are dangling by now and must not be followed. Sets are compared because the
  // order in which spares come out is not part of the test.
  const std::set<TLogMessage*> kept(lines.begin(), lines.begin() + TLogLinePool::kLines);
  std::set<TLogMessage*> taken;
  for (std::uint32_t i = 0; i < TLogLinePool::kLines; ++i) taken.insert(pool.Take());
  EXPECT_EQ(taken, kept);
  TLogMessage* fresh = pool.Take();  // none is spare now
  EXPECT_EQ(fresh->PoolSlot, 0u);
  pool.Give(fresh);  // released: every slot is taken
  for (TLogMessage* line : taken) pool.Give(line);
}

TEST(LogLinePool, LinesTakenOnManyThreadsAndGivenBackOnAnotherAreEachInOneHand) {
  TLogLinePool pool;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::vector<TLogMessage*>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        TLogMessage* line = pool.Take();
        // ThreadId serves as a mark of ownership: it is nonzero only between the two stores below,
        // so a nonzero value here means that another thread holds the same line.
        EXPECT_EQ(line->ThreadId, 0u) << "a line in another's hand";
        line->ThreadId = static_cast<std::uint32_t>(t + 1);
        line->ThreadId = 0;
        // Even rounds return the line at once, which keeps lines moving between threads. Odd
        // rounds keep it, 10000 per thread and 40000 in all, so that a line handed out twice shows
        // as a repeated pointer.
        if (i % 2 == 0) {
          pool.Give(line);
        } else {
          taken[t].push_back(line);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<TLogMessage*> distinct;
  std::size_t all = 0;
  for (const auto& lines : taken) {
    all += lines.size();
    distinct.insert(lines.begin(), lines.end());
  }
  EXPECT_EQ(distinct.size(), all) << "a line was handed out twice";
  // Goes through the set and not the vectors, so that even after a failed check no line is given
  // back twice.
  for (TLogMessage* line : distinct) pool.Give(line);
}

}  // namespace
}  // namespace kestrel
