// The guard of local statics that kestrel.dll carries: one thread makes a
// static, the others that reach it meanwhile wait and then see it made, and an
// initialiser that throws leaves it to the next caller, and one that reaches
// its own static again ends the process with a message instead of waiting
// for itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_made_count{0};

struct Slow {
  Slow() : value(42) {
    ++g_made_count;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the others arrive meanwhile
  }
  int value;
};

const Slow& TheSlowOne() {
  static const Slow slow;
  return slow;
}

std::atomic<int> g_attempts{0};

int MadeOnSecondAttempt() {
  static const int value = [] {
    if (++g_attempts == 1) throw std::runtime_error("first attempt");
    return 7;
  }();
  return value;
}

int ReachesItself(int depth);

int ReachesItselfOnce() {
  static const int value = ReachesItself(1);
  return value;
}

int ReachesItself(int depth) { return depth > 0 ? ReachesItselfOnce() : 0; }

TEST(StaticInitGuardDeathTest, AnInitialiserThatReachesItsOwnStaticEndsTheProcessWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ReachesItselfOnce(), "recursive initialisation");
}

TEST(StaticInitGuard, ThreadsThatReachAStaticAtOnceWaitForTheOneThatMakesIt) {
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<const Slow*> seen(kThreads, nullptr);
  std::vector<int> values(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      const Slow& slow = TheSlowOne();
      seen[i] = &slow;
      values[i] = slow.value;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_made_count.load(), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]) << i;
    EXPECT_EQ(values[i], 42) << i;
  }
}

TEST(StaticInitGuard, AnInitialiserThatThrowsLeavesTheStaticToTheNextCaller) {
  EXPECT_THROW(MadeOnSecondAttempt(), std::runtime_error);
  EXPECT_EQ(MadeOnSecondAttempt(), 7);
  EXPECT_EQ(MadeOnSecondAttempt(), 7);
  EXPECT_EQ(g_attempts.load(), 2);
}

}  // namespace
