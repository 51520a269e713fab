// The host's main form as a Windows host built with its class library shows
// it: a hidden "TApplication" window owning the main form.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef SendMessage
#undef PostMessage

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Messages.h"

namespace kestrel::platform {
namespace {

HWND MakeWindow(const wchar_t* class_name, HWND owner, DWORD style) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);  // fails harmlessly once registered
  return CreateWindowExW(0, class_name, L"", style, 0, 0, 10, 10, owner, nullptr, wc.hInstance,
                         nullptr);
}

TEST(HostMainWindow, IsTheFormOwnedByTheApplicationWindowElseTheHostWindowsRoot) {
  const HWND application = MakeWindow(L"TApplication", nullptr, WS_POPUP);
  const HWND main = MakeWindow(L"KestrelTestMainForm", application, WS_OVERLAPPEDWINDOW);
  const HWND tool = MakeWindow(L"KestrelTestTool", main, WS_POPUP);  // a form's own window
  const HWND host = MakeWindow(L"KestrelTestHost", main, WS_CHILD);
  ASSERT_TRUE(application && tool && main && host);
  EXPECT_EQ(FindHostMainWindow(reinterpret_cast<WindowHandle>(host)),
            reinterpret_cast<WindowHandle>(main));
  DestroyWindow(tool);
  DestroyWindow(main);

  // A thread with no form of its own: the host window's top-level ancestor.
  const HWND root = MakeWindow(L"KestrelTestMainForm", nullptr, WS_OVERLAPPEDWINDOW);
  const HWND child = MakeWindow(L"KestrelTestHost", root, WS_CHILD);
  std::atomic<WindowHandle> found{0};
  std::thread([&] { found = FindHostMainWindow(reinterpret_cast<WindowHandle>(child)); }).join();
  EXPECT_EQ(found.load(), reinterpret_cast<WindowHandle>(root));
  DestroyWindow(root);
  DestroyWindow(application);
}

}  // namespace
}  // namespace kestrel::platform
