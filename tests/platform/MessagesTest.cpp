#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::platform {
namespace {

// Application messages (WM_USER and up): on Windows the system keeps the
// numbers below for itself.
constexpr unsigned kFirst = 0x401;
constexpr unsigned kSecond = 0x402;

TEST(Messages, SendFromWorkerRunsOnOwnerAndReturnsResult) {
  const auto owner = std::this_thread::get_id();
  std::thread::id ran_on;
  const WindowHandle w = CreateMessageWindow([&](unsigned msg, WParam wp, LParam lp) -> LResult {
    ran_on = std::this_thread::get_id();
    // Mixes all three arguments into the result, so one lost or swapped on the way shows: (0x4D0 +
    // 2) * 3 = 3702.
    return static_cast<LResult>(msg + wp) * lp;
  });
  std::atomic<LResult> result{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = SendMessage(w, 0x4D0, 2, 3);
    done = true;
  });
  while (!done) WaitForMessages(50);
  worker.join();
  EXPECT_EQ(result.load(), (0x4D0 + 2) * 3);
  EXPECT_EQ(ran_on, owner);
  DestroyMessageWindow(w);
}

TEST(Messages, PostRunsOnlyWhenOwnerPumps) {
  int calls = 0;
  const WindowHandle w = CreateMessageWindow([&](unsigned, WParam, LParam) -> LResult {
    ++calls;
    return 0;
  });
  std::thread([&] { EXPECT_TRUE(PostMessage(w, kFirst, 0, 0)); }).join();
  EXPECT_TRUE(PostMessage(w, kSecond, 0, 0));
  // Both posts, even the one from the owner itself, are still queued here.
  EXPECT_EQ(calls, 0);
  // Returns the number of messages handled, one from each thread.
  EXPECT_EQ(DispatchMessages(), 2);
  EXPECT_EQ(calls, 2);
  DestroyMessageWindow(w);
}

TEST(Messages, SendToSelfIsDirect) {
  const WindowHandle w = CreateMessageWindow([](unsigned, WParam, LParam) -> LResult { return 7; });
  EXPECT_EQ(SendMessage(w, kFirst, 0, 0), 7);
  DestroyMessageWindow(w);
}

TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // The owner sends to the worker's window from inside a handler the worker
  // is waiting on: the worker must handle it while it waits.
  std::atomic<WindowHandle> worker_window{0};
  const WindowHandle main_window = CreateMessageWindow([&](unsigned, WParam, LParam) -> LResult {
    // Adds 1 to the worker's 41, so 42 proves that both handlers ran, one nested in the other.
    return SendMessage(worker_window.load(), kFirst, 0, 0) + 1;
  });
  // Zero means "no answer yet" to the pumping loop, which works because the expected answer is not
  // zero.
  std::atomic<LResult> result{0};
  std::thread worker([&] {
    // Created inside the worker so that the worker owns it, and before the send, because the main
    // handler reads the handle.
    worker_window = CreateMessageWindow([](unsigned, WParam, LParam) -> LResult { return 41; });
    result = SendMessage(main_window, kFirst, 0, 0);
  });
  while (result.load() == 0) WaitForMessages(20);
  worker.join();
  EXPECT_EQ(result.load(), 42);
  DestroyMessageWindow(main_window);
}

TEST(Messages, SendToMissingOrEndedWindowReturnsZero) {
  EXPECT_EQ(SendMessage(12345, kFirst, 0, 0), 0);
  WindowHandle w = 0;
  // The thread ends without destroying its window. The window must go with it, so later sends give
  // 0 and posts are refused.
  std::thread([&] {
    w = CreateMessageWindow([](unsigned, WParam, LParam) -> LResult { return 5; });
  }).join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SendMessage(w, kFirst, 0, 0), 0);
  EXPECT_FALSE(PostMessage(w, kFirst, 0, 0));
}

TEST(Messages, EnableWindowRunsHookOnOwner) {
  // A window without a handler is allowed; only the enable hook matters here.
  const WindowHandle w = CreateMessageWindow(nullptr);
  const auto owner = std::this_thread::get_id();
  std::thread::id hook_thread;
  // Starts as true so that false afterwards shows the hook was called with the new state.
  bool last = true;
  SetWindowEnableHook(w, [&](bool e) {
    hook_thread = std::this_thread::get_id();
    last = e;
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EnableWindow(w, false);
    done = true;
  });
  while (!done) WaitForMessages(20);
  worker.join();
  EXPECT_FALSE(last);
  EXPECT_FALSE(IsWindowEnabled(w));
  EXPECT_EQ(hook_thread, owner);
  DestroyMessageWindow(w);
}

TEST(Messages, AHandlersExceptionIsRaisedAfterTheSendAndItsThreadEndsCleanly) {
  // Many short threads that each carried an exception across the system's
  // call: a thread's own storage for it must outlive nothing at its end (the
  // heap stays sound for the allocations that follow).
  for (int round = 0; round < 60; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      // The loop variables are captured by value because the threads run on while the loop
      // advances.
      threads.emplace_back([round, i] {
        const WindowHandle w = CreateMessageWindow([](unsigned, WParam, LParam) -> LResult {
          // A text of 100 characters is too long for a string's inline buffer, so the exception
          // carries heap memory.
          throw std::runtime_error(std::string(100, 'x'));
        });
        EXPECT_THROW(SendMessage(w, kFirst, 0, 0), std::runtime_error) << round << "/" << i;
        DestroyMessageWindow(w);
      });
    }
    for (std::thread& t : threads) t.join();
    // A hundred fresh heap strings after each round give damage to the heap a chance to show.
    const std::vector<std::string> after(100, std::string(120, 'y'));
    ASSERT_EQ(after.back().size(), 120u);
  }
}

// A thread without windows sleeps through its pauses; once it makes a window,
// its pauses handle that window's messages as they come.
TEST(Messages, APauseHandlesTheMessagesOfAWindowMadeAfterEarlierPauses) {
  using Clock = std::chrono::steady_clock;
  std::atomic<WindowHandle> window{0};
  std::atomic<bool> handled{false};
  std::chrono::milliseconds first_pause{0};
  std::thread owner([&] {
    const auto start = Clock::now();
    EXPECT_EQ(WaitForMessages(30), 0);
    first_pause = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    window = CreateMessageWindow([&](unsigned, WParam, LParam) -> LResult {
      handled = true;
      return 0;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!handled && Clock::now() < deadline) WaitForMessages(100);
    DestroyMessageWindow(window);
  });
  while (window == 0) std::this_thread::yield();
  EXPECT_TRUE(PostMessage(window, kFirst, 0, 0));
  owner.join();
  EXPECT_TRUE(handled);
  EXPECT_GE(first_pause.count(), 25);  // the tick's resolution aside, the pause lasted
}

}  // namespace
}  // namespace kestrel::platform
