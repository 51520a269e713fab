// What the task library's unload does with its message windows: a window of
// another thread is left to that thread with the system's procedure, so that
// nothing it receives later reaches the library's code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef SendMessage
#undef PostMessage

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/Messages.h"

namespace kestrel::platform {
namespace {

constexpr unsigned kProbe = 0x4F0;

TEST(MessageWindowUnload, AWindowOfAnotherThreadIsLeftToItWithTheSystemsProcedure) {
  std::atomic<int> handled{0};
  std::promise<WindowHandle> made;
  std::promise<void> left;
  std::thread owner([&] {
    const WindowHandle window = CreateMessageWindow([&](unsigned message, WParam, LParam) {
      if (message == kProbe) ++handled;
      return LResult{1};
    });
    made.set_value(window);
    left.get_future().wait();
    // What the thread gets after the window was left to it goes to the
    // system's procedure.
    PostMessage(window, kProbe, 0, 0);
    DispatchMessages();
    ::DestroyWindow(reinterpret_cast<HWND>(window));
  });
  const WindowHandle window = made.get_future().get();
  PostMessage(window, kProbe, 0, 0);  // dispatched after the window was left

  DestroyMessageWindow(window);  // on this thread, which does not own it
  EXPECT_TRUE(IsWindow(window)) << "only its own thread destroys a window";
  EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(window), GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(&DefWindowProcW));
  left.set_value();
  owner.join();
  EXPECT_EQ(handled.load(), 0);
  EXPECT_FALSE(IsWindow(window));

  // The class of the windows goes at the unload, and comes back for the next.
  ReleaseMessageWindowClass();
  const WindowHandle again = CreateMessageWindow([](unsigned, WParam, LParam) { return 7; });
  ASSERT_NE(again, 0u);
  EXPECT_EQ(SendMessage(again, kProbe, 0, 0), 7);
  DestroyMessageWindow(again);
}

}  // namespace
}  // namespace kestrel::platform
