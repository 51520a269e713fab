/*
 * Finds windows by polling and drives them with window messages. The waits for a window all end in
 * WaitForTopLevel, which lists the top-level windows again every 20 ms until the caller's
 * predicate accepts one or time runs out. Text is read and set with sent messages, which return
 * once the window has handled them, while button presses are posted and return at once. Item is
 * the shared lookup behind SetItemText and Press.
 */
#include "support/win32/SystemDialogs.h"

#include <thread>

#include "platform/WideText.h"

namespace kestrel::test::win32 {
namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Carries the predicate and the result through EnumWindows' single LPARAM; `match` is borrowed and
// only has to live for that one enumeration.
struct Search {
  const std::function<bool(HWND)>* match;
  bool this_process;
  HWND found = nullptr;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // One test serves both searches: a window is skipped when its being ours differs from what was
  // asked for. Returning TRUE continues the enumeration, FALSE stops it at the first match.
  if ((process == GetCurrentProcessId()) != search->this_process || !IsWindowVisible(window))
    return TRUE;
  if (!(*search->match)(window)) return TRUE;
  search->found = window;
  return FALSE;
}

struct ItemSearch {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK VisitChild(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<ItemSearch*>(lparam);
  if (GetDlgCtrlID(window) != search->id) return TRUE;
  search->found = window;
  return FALSE;
}

HWND WaitForTopLevel(const std::function<bool(HWND)>& match, bool this_process,
                     std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Search search{&match, this_process};
    EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    // The clock is read after a search, so even a zero timeout looks once.
    if (search.found != nullptr || std::chrono::steady_clock::now() >= deadline)
      return search.found;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

HWND WaitForWindow(const std::function<bool(HWND)>& match, std::chrono::milliseconds timeout) {
  return WaitForTopLevel(match, true, timeout);
}

HWND WaitForOtherProgramsWindow(const std::function<bool(HWND)>& match,
                                std::chrono::milliseconds timeout) {
  return WaitForTopLevel(match, false, timeout);
}

HWND WaitForWindowOfClass(const wchar_t* window_class, std::chrono::milliseconds timeout) {
  const std::wstring wanted = window_class;
  return WaitForWindow([&](HWND w) { return ClassOf(w) == wanted; }, timeout);
}

HWND WaitForDialog(const std::string& utf8_caption, std::chrono::milliseconds timeout) {
  // The class is compared first, so that only dialog boxes are sent messages for their caption.
  return WaitForWindow([&](HWND w) { return ClassOf(w) == L"#32770" && TextOf(w) == utf8_caption; },
                       timeout);
}

HWND WaitForDialogOwnedBy(HWND owner, std::chrono::milliseconds timeout) {
  return WaitForWindow(
      [&](HWND w) { return ClassOf(w) == L"#32770" && GetWindow(w, GW_OWNER) == owner; }, timeout);
}

bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string TextOf(HWND window) {
  // WM_GETTEXT asks the control itself, also one of another process.
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT counts the terminating null in its size: for "OK" the length is 2, the buffer 3,
  // and the resize below drops the null again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return platform::Utf8FromWide(text);
}

std::string MessageOf(HWND box) {
  constexpr int kMessageText = 0xFFFF;  // the message box's static text
  HWND text = GetDlgItem(box, kMessageText);
  return text != nullptr ? TextOf(text) : std::string();
}

HWND Item(HWND dialog, int id) {
  // GetDlgItem sees direct children only; EnumChildWindows below also visits their descendants,
  // for dialogs that nest controls in panels.
  if (HWND direct = GetDlgItem(dialog, id)) return direct;
  ItemSearch search{id};
  EnumChildWindows(dialog, &VisitChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void SetItemText(HWND dialog, int id, const std::string& utf8) {
  const std::wstring text = platform::WideFromUtf8(utf8);
  SendMessageW(Item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Press(HWND dialog, int id) {
  HWND button = Item(dialog, id);
  // A nested button reports to its own parent, which need not be the dialog. When no such control
  // exists, the command goes to the dialog itself with a null control handle.
  HWND parent = button != nullptr ? GetParent(button) : dialog;
  PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace kestrel::test::win32
