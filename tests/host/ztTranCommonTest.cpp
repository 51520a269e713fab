#include "host/ztTranCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Messages.h"

namespace kestrel {
namespace {

constexpr unsigned kTestMessage = 0x500;

// A message for a window of the waiting thread is handled on that thread
// while it waits, and the wait still lasts its full time.
TEST(WaitWithMessages, HandlesMessagesForTheCallersWindowsWhileWaiting) {
  const std::thread::id me = std::this_thread::get_id();
  std::vector<platform::WParam> handled;
  const platform::WindowHandle window =
      platform::CreateMessageWindow([&](unsigned message, platform::WParam w, platform::LParam) {
        EXPECT_EQ(std::this_thread::get_id(), me);
        if (message == kTestMessage) handled.push_back(w);
        return platform::LResult{7};
      });

  platform::LResult sent_result = 0;
  std::thread other([&] {
    platform::SleepMs(50);
    platform::PostMessage(window, kTestMessage, 1, 0);
    sent_result = platform::SendMessage(window, kTestMessage, 2, 0);  // blocks until handled
  });
  const std::uint32_t start = platform::GetTickCount();
  const std::uint32_t waited = WaitWithMessages(300);
  const std::uint32_t measured = platform::TicksSince(start);
  other.join();
  platform::DestroyMessageWindow(window);

#ifdef _WIN32
  // The system hands a sent message over before posted ones still queued, so
  // the order depends on whether the post was taken before the send arrived.
  std::sort(handled.begin(), handled.end());
#endif
  EXPECT_EQ(handled, (std::vector<platform::WParam>{1, 2}));
  EXPECT_EQ(sent_result, 7);
  EXPECT_GE(waited, 300u);
  EXPECT_LE(waited, measured);
}

TEST(WaitWithMessages, ZeroReturnsAtOnce) { EXPECT_LT(WaitWithMessages(0), 50u); }

TEST(TCountOfThread, CountsFromManyThreads) {
  TCountOfThread counter;
  EXPECT_EQ(counter.Count(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        counter.Increment();
        counter.Increment();
        counter.Decrement();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.Count(), 60000);
  counter.Reset();
  EXPECT_EQ(counter.Count(), 0);
}

// Entering twice is what the analysis is there to flag; here it is the point.
void ReenterAndExclude() NO_THREAD_SAFETY_ANALYSIS {
  TMutexObj mutex;
  mutex.Enter();
  mutex.Enter();  // a critical section may be entered again by its holder
  std::atomic<bool> other_inside{false};
  std::thread other([&] {
    mutex.Enter();
    other_inside = true;
    mutex.Leave();
  });
  platform::SleepMs(50);
  mutex.Leave();
  EXPECT_FALSE(other_inside.load());  // still held once
  mutex.Leave();
  other.join();
  EXPECT_TRUE(other_inside.load());
}

TEST(TMutexObj, ReentersOnOneThreadAndExcludesOthers) { ReenterAndExclude(); }

}  // namespace
}  // namespace kestrel
