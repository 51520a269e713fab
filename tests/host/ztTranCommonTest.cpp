#include "host/ztTranCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "support/messaging/Eventually.h"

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

  std::atomic<bool> posted{false};
  std::atomic<bool> sent{false};
  platform::LResult sent_result = 0;
  std::thread other([&] {
    platform::PostMessage(window, kTestMessage, 1, 0);
    posted = true;
    sent_result = platform::SendMessage(window, kTestMessage, 2, 0);  // blocks until handled
    sent = true;
  });
  // The post waits in the queue, so the wait below has a message to handle.
  EXPECT_TRUE(test::Eventually([&] { return posted.load(); }));
  const std::uint32_t start = platform::GetTickCount();
  const std::uint32_t waited = WaitWithMessages(300);
  const std::uint32_t measured = platform::TicksSince(start);
  const std::size_t handled_in_wait = handled.size();
  // A send from a thread that came late is handled by a later wait.
  while (!sent.load()) WaitWithMessages(10);
  other.join();
  platform::DestroyMessageWindow(window);

  EXPECT_GE(handled_in_wait, 1u);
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
  const auto other_enters = [&] {
    bool entered = false;
    std::thread other([&] {
      if (mutex.TryEnter()) {
        entered = true;
        mutex.Leave();
      }
    });
    other.join();
    return entered;
  };
  EXPECT_FALSE(other_enters());
  mutex.Leave();
  EXPECT_FALSE(other_enters()) << "still held once";
  mutex.Leave();
  EXPECT_TRUE(other_enters());
}

TEST(TMutexObj, ReentersOnOneThreadAndExcludesOthers) { ReenterAndExclude(); }

}  // namespace
}  // namespace kestrel
