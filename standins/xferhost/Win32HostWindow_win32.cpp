#include "xferhost/Win32HostWindow.h"

#include <windows.h>

#include <stdexcept>

#include "platform/WideText.h"

namespace kestrel::xferhost {
namespace {

constexpr wchar_t kMainClass[] = L"KestrelXferHost";
constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr UINT_PTR kMenuConfigure = 1;
constexpr UINT_PTR kMenuStop = 2;
constexpr UINT_PTR kStopTimer = 1;
constexpr UINT kMsgPostedStop = WM_APP + 1;  // lParam: the reason, a static text
constexpr UINT kMsgWorkersReturned = WM_APP + 2;
constexpr int kLogListId = 100;
constexpr int kMaxLogLines = 5000;
constexpr UINT_PTR kAfterTimer = 2;
constexpr UINT_PTR kEveryTimer = 3;
constexpr int kEmbeddedLogHeight = 120;  // the log's part below an embedded monitor

}  // namespace

struct Win32HostWindow::State {
  Handlers handlers;
  HWND main = nullptr;
  HWND application = nullptr;
  HWND log = nullptr;
  HWND monitor = nullptr;  // embedded above the log
  std::function<void()> after;
  std::function<void()> every;

  // The monitor takes the window's width and all but the log's lines.
  void Layout(int width, int height) {
    // With a monitor and a client height of 600 the log gets the lowest 120 pixels and the monitor
    // the 480 above; without one the log fills the window.
    const int log_height = monitor != nullptr ? kEmbeddedLogHeight : height;
    if (monitor != nullptr) MoveWindow(monitor, 0, 0, width, height - log_height, TRUE);
    if (log != nullptr) MoveWindow(log, 0, height - log_height, width, log_height, TRUE);
  }

  static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The State pointer passed to CreateWindowExW arrives with this message and is kept in the
    // window for later ones.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, or after the destructor has cleared the pointer, get
    // the default treatment.
    if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return state->Handle(window, message, wparam, lparam);
  }

  LRESULT Handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case 0x464:
      case 0x4D0:
      case 0x533:
      case 0x4CE:
        return handlers.task_message(message, wparam, lparam);
      case WM_CREATE:
        log = CreateWindowExW(0, L"LISTBOX", nullptr,
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0,
                              window, reinterpret_cast<HMENU>(kLogListId), nullptr, nullptr);
        return 0;
      case WM_SIZE:
        Layout(LOWORD(lparam), HIWORD(lparam));
        return 0;
      case WM_COMMAND:
        if (LOWORD(wparam) == kMenuConfigure && handlers.on_configure) handlers.on_configure();
        if (LOWORD(wparam) == kMenuStop) handlers.on_stop("the menu");
        return 0;
      case WM_TIMER:
        if (wparam == kStopTimer) {
          KillTimer(window, kStopTimer);
          handlers.on_stop("--run-for");
        } else if (wparam == kAfterTimer) {
          KillTimer(window, kAfterTimer);
          if (after) after();
        } else if (wparam == kEveryTimer) {
          if (every) every();
        }
        return 0;
      case WM_CLOSE:  // the window goes once the workers have returned
        handlers.on_stop("the window");
        return 0;
      case kMsgPostedStop:
        handlers.on_stop(reinterpret_cast<const char*>(lparam));
        return 0;
      case kMsgWorkersReturned:
        KillTimer(window, kEveryTimer);  // nothing runs while the task library goes
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }
};

Win32HostWindow::Win32HostWindow(const std::string& title, bool visible, Handlers handlers)
    : state_(std::make_unique<State>()) {
  // Creating the main window already sends messages to Handle, so the handlers must be in place
  // before that.
  state_->handlers = std::move(handlers);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW main_class{};
  main_class.cbSize = sizeof main_class;
  main_class.lpfnWndProc = &State::MainProc;
  main_class.hInstance = instance;
  main_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  main_class.lpszClassName = kMainClass;
  WNDCLASSEXW application_class{};
  application_class.cbSize = sizeof application_class;
  application_class.lpfnWndProc = &DefWindowProcW;
  application_class.hInstance = instance;
  application_class.lpszClassName = kApplicationClass;
  // A class name can be registered only once per module, so a second instance fails here while the
  // first exists.
  if (RegisterClassExW(&main_class) == 0 || RegisterClassExW(&application_class) == 0) {
    throw std::runtime_error("cannot register the host's window classes");
  }
  // Created first, as the class library creates its application window
  // before any form; it stays hidden.
  state_->application = CreateWindowExW(0, kApplicationClass, platform::WideFromUtf8(title).c_str(),
                                        WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  // The main form is owned by the application window, as the class library's is.
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, kMenuConfigure, L"Configure");
  AppendMenuW(menu, MF_STRING, kMenuStop, L"Stop");
  state_->main = CreateWindowExW(0, kMainClass, platform::WideFromUtf8(title).c_str(),
                                 WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 900, 600,
                                 state_->application, menu, instance, state_.get());
  if (state_->application == nullptr || state_->main == nullptr) {
    throw std::runtime_error("cannot create the host's windows");
  }
  if (visible) ShowWindow(state_->main, SW_SHOWNORMAL);
}

Win32HostWindow::~Win32HostWindow() {
  // With the pointer cleared, messages sent during destruction no longer reach the State or the
  // handlers. The classes go last, since a class cannot be unregistered while it has a window.
  SetWindowLongPtrW(state_->main, GWLP_USERDATA, 0);
  DestroyWindow(state_->main);
  DestroyWindow(state_->application);
  UnregisterClassW(kMainClass, GetModuleHandleW(nullptr));
  UnregisterClassW(kApplicationClass, GetModuleHandleW(nullptr));
}

platform::WindowHandle Win32HostWindow::handle() const {
  return reinterpret_cast<platform::WindowHandle>(state_->main);
}

void Win32HostWindow::AddLogLine(const std::string& utf8) {
  HWND log = state_->log;
  if (log == nullptr) return;
  if (SendMessageW(log, LB_GETCOUNT, 0, 0) >= kMaxLogLines)
    SendMessageW(log, LB_DELETESTRING, 0, 0);
  const LRESULT at = SendMessageW(log, LB_ADDSTRING, 0,
                                  reinterpret_cast<LPARAM>(platform::WideFromUtf8(utf8).c_str()));
  if (at >= 0) SendMessageW(log, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
}

void Win32HostWindow::StopAfter(double seconds) {
  SetTimer(state_->main, kStopTimer, static_cast<UINT>(seconds * 1000.0 + 0.5), nullptr);
}

void Win32HostWindow::EmbedMonitor(platform::WindowHandle monitor) {
  HWND child = reinterpret_cast<HWND>(monitor);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  // A child window carries no frame, caption or popup style, and SetParent does not change these
  // bits itself.
  style &= ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  SetWindowLongW(child, GWL_STYLE, style | WS_CHILD | WS_VISIBLE);
  SetParent(child, state_->main);
  state_->monitor = child;
  RECT client{};
  GetClientRect(state_->main, &client);
  state_->Layout(client.right, client.bottom);
}

void Win32HostWindow::After(double seconds, std::function<void()> action) {
  // There is one slot and one timer: a second call before the first fires replaces its action and
  // restarts the delay.
  state_->after = std::move(action);
  ShowWindow(state_->main, SW_SHOWNOACTIVATE);
  SetTimer(state_->main, kAfterTimer, static_cast<UINT>(seconds * 1000.0 + 0.5), nullptr);
}

void Win32HostWindow::Every(unsigned ms, std::function<void()> action) {
  state_->every = std::move(action);
  SetTimer(state_->main, kEveryTimer, ms, nullptr);
}

void Win32HostWindow::PostStop(const char* reason) {
  // Only the pointer travels, so the text must still exist when the message is handled.
  PostMessageW(state_->main, kMsgPostedStop, 0, reinterpret_cast<LPARAM>(reason));
}

void Win32HostWindow::PostWorkersReturned() {
  PostMessageW(state_->main, kMsgWorkersReturned, 0, 0);
}

void Win32HostWindow::Run() {
  MSG message;
  // Stops at WM_QUIT (0) and at an error (-1); the null window takes in messages of every window
  // on this thread.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace kestrel::xferhost
