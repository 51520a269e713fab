// Plays the operator at the system's own dialogs under Wine (message boxes,
// the save dialog, the folder browser) and at our own windows: finds a
// window of this process once it is shown and presses its buttons or fills
// its fields. The dialog runs its modal loop on the thread that opened it;
// a test drives it from another thread.
//
//   std::thread operator_([&] {
//     HWND box = test::win32::WaitForDialog("提示");
//     test::win32::Press(box, IDYES);
//   });
//   map.MenuClick(TMonitorMap::kTagSaveImage);  // returns once the dialogs closed
//   operator_.join();
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace kestrel::test::win32 {

using namespace std::chrono_literals;
// Generous: Wine's shell dialogs take seconds to come up on a busy machine.
constexpr std::chrono::milliseconds kDialogTimeout = 30s;

// The first visible top-level window of this process that `match` accepts,
// looked for until `timeout`; nullptr when none came.
HWND WaitForWindow(const std::function<bool(HWND)>& match,
                   std::chrono::milliseconds timeout = kDialogTimeout);
// The first visible top-level window of another program (one this process
// had the shell start) that `match` accepts.
HWND WaitForOtherProgramsWindow(const std::function<bool(HWND)>& match,
                                std::chrono::milliseconds timeout = kDialogTimeout);
// A visible window of class `window_class` of this process.
HWND WaitForWindowOfClass(const wchar_t* window_class,
                          std::chrono::milliseconds timeout = kDialogTimeout);
// A system dialog box (class "#32770") of this process captioned `utf8_caption`.
HWND WaitForDialog(const std::string& utf8_caption,
                   std::chrono::milliseconds timeout = kDialogTimeout);
// A system dialog box of this process owned by `owner` (a file dialog, the folder browser).
HWND WaitForDialogOwnedBy(HWND owner, std::chrono::milliseconds timeout = kDialogTimeout);
// True once `window` is gone (destroyed or hidden).
bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout = kDialogTimeout);

// A window's text, and a message box's message (its static text), as UTF-8.
std::string TextOf(HWND window);
std::string MessageOf(HWND box);
// The control `id` of `dialog`, also inside its child windows (the first found).
HWND Item(HWND dialog, int id);
// Replaces the text of the control `id` (an edit or a combo box's edit).
void SetItemText(HWND dialog, int id, const std::string& utf8);
// Presses the button `id` of `dialog`, as a click does: its parent gets
// BN_CLICKED. Posted, so that the dialog's thread runs what follows.
void Press(HWND dialog, int id);

}  // namespace kestrel::test::win32
