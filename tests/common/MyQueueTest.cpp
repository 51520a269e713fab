#include "common/MyQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

struct Item {
  static inline std::atomic<int> live{0};
  Item(int p, int s) : producer(p), seq(s) { ++live; }
  ~Item() { --live; }
  int producer;
  int seq;
};

TEST(MyQueue, FirstInFirstOutAndNilWhenEmpty) {
  TMyQueue<Item> queue;
  EXPECT_EQ(queue.Pop(), nullptr);
  Item a(0, 1), b(0, 2), c(0, 3);
  queue.Push(&a);
  queue.Push(&b);
  EXPECT_EQ(queue.Pop(), &a);
  queue.Push(&c);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.Pop(), &b);
  EXPECT_EQ(queue.Pop(), &c);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_THROW(queue.Push(nullptr), std::invalid_argument);
}

TEST(MyQueue, ClearReleasesLeftoversAndDestructionReleasesNone) {
  Item::live = 0;
  Item* survivor = new Item(0, 0);
  {
    TMyQueue<Item> queue;
    queue.Push(new Item(0, 1));
    queue.Push(new Item(0, 2));
    queue.Clear();
    EXPECT_EQ(Item::live, 1);
    EXPECT_EQ(queue.Count(), 0);
    queue.Push(survivor);
  }
  EXPECT_EQ(Item::live, 1);
  delete survivor;
}

TEST(MyQueue, WaitForItemReturnsAtOnceWithAnItemAndAfterTheTimeOutWithout) {
  using Clock = std::chrono::steady_clock;
  TMyQueue<Item> queue;
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(queue.WaitForItem(std::chrono::milliseconds(30)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  Item a(0, 1);
  queue.Push(&a);
  start = Clock::now();
  EXPECT_TRUE(queue.WaitForItem(std::chrono::hours(1)));
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(1));
  EXPECT_EQ(queue.Pop(), &a) << "waiting takes nothing off the queue";
}

// A consumer told to look at its stop flag: Wake ends the wait in
// progress, and one that comes before the wait ends the next wait.
TEST(MyQueue, WakeEndsAWaitAtOnceAndIsNotLost) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kNeverInThisTest = std::chrono::minutes(10);
  TMyQueue<Item> queue;
  const Clock::time_point start = Clock::now();
  std::thread waiter([&] { EXPECT_FALSE(queue.WaitForItem(kNeverInThisTest)); });
  while (Clock::now() - start < std::chrono::milliseconds(20)) std::this_thread::yield();
  queue.Wake();
  waiter.join();
  queue.Wake();
  EXPECT_FALSE(queue.WaitForItem(kNeverInThisTest));
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(1));
  const Clock::time_point again = Clock::now();
  EXPECT_FALSE(queue.WaitForItem(std::chrono::milliseconds(10)));
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(10)) << "one wake ends one wait";
}

// Two threads hand an item back and forth through two queues, each waiting
// for its queue with a time-out far beyond the test's length: a push that
// did not wake a waiter would leave it waiting for the whole time-out.
TEST(MyQueue, PushWakesAThreadWaitingForAnItem) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kNeverInThisTest = std::chrono::minutes(10);
  constexpr int kRounds = 200;
  TMyQueue<Item> there, back;
  Item ball(0, 0);
  const Clock::time_point start = Clock::now();
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!there.WaitForItem(kNeverInThisTest)) return;
      back.Push(there.Pop());
    }
  });
  int returned = 0;
  for (int i = 0; i < kRounds; ++i) {
    there.Push(&ball);
    if (!back.WaitForItem(kNeverInThisTest)) break;
    if (back.Pop() == &ball) ++returned;
  }
  echo.join();
  EXPECT_EQ(returned, kRounds);
  EXPECT_LT(Clock::now() - start, std::chrono::minutes(1));
}

// Producers and consumers at once: every item comes out exactly once, and
// the items of one producer come out in the order it pushed them (each
// consumer sees them in order; PopAll takes a whole run at once).
TEST(MyQueue, ManyThreadsLoseAndDuplicateNothing) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 3;
  constexpr int kPerProducer = 20000;
  TMyQueue<Item> queue;
  std::atomic<int> producers_left{kProducers};
  std::vector<std::vector<int>> seen(kProducers, std::vector<int>(kPerProducer, 0));
  std::vector<std::vector<Item*>> taken(kConsumers);

  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int s = 0; s < kPerProducer; ++s) queue.Push(new Item(p, s));
      --producers_left;
    });
  }
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      std::deque<Item*> run;
      for (;;) {
        const bool done = producers_left.load() == 0;
        if (c == 0 && queue.PopAll(run) > 0) {
          taken[0].insert(taken[0].end(), run.begin(), run.end());
          run.clear();
        } else if (Item* item = queue.Pop()) {
          taken[static_cast<std::size_t>(c)].push_back(item);
        } else if (done) {
          return;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  for (const auto& items : taken) {
    std::vector<int> last(kProducers, -1);
    for (const Item* item : items) {
      EXPECT_GT(item->seq, last[static_cast<std::size_t>(item->producer)]);
      last[static_cast<std::size_t>(item->producer)] = item->seq;
      ++seen[static_cast<std::size_t>(item->producer)][static_cast<std::size_t>(item->seq)];
      delete item;
    }
  }
  for (int p = 0; p < kProducers; ++p) {
    for (int s = 0; s < kPerProducer; ++s) {
      ASSERT_EQ(seen[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)], 1)
          << "producer " << p << " item " << s;
    }
  }
  EXPECT_EQ(queue.Count(), 0);
}

}  // namespace
}  // namespace kestrel
