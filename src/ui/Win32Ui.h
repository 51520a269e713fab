// The helpers the native Windows windows share (the monitor window, the
// graph's help window, the configuration dialog): GBK text at the controls,
// the forms' font, window classes of our own, centring, pumping messages.
// Included only by the window libraries' *_win32.cpp files.
//
// Thread safety: the window thread, like the windows.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>

#include <functional>
#include <string>

namespace kestrel::win32 {

// Where a window procedure's error goes (the task sends it to the host log);
// set on the window thread before its windows are made.
void SetProcedureErrorSink(std::function<void(const std::string& gbk)> sink);
// Inside a catch block: "<procedure>:" + the message of the exception being
// handled, to the sink.
void ReportProcedureError(const char* procedure) noexcept;
// A window procedure's body. An exception must not unwind into the system's
// frames (with the static runtime that ends the host): it is reported and the
// message answered with 0.
template <typename Body>
LRESULT CatchInProcedure(const char* procedure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportProcedureError(procedure);
    return 0;
  }
}

// GBK text for a control, and back.
std::wstring Wide(const std::string& gbk);
// A system text written as a UTF-8 literal, for a control.
std::wstring WideUtf8(const char* utf8);
std::string GbkOf(const std::wstring& text);
std::string WindowTextGbk(HWND window);
void SetWindowTextGbk(HWND window, const std::string& gbk);

// The forms' font: 宋体 9 point with the GB2312 character set (one per process).
HFONT FormFont();
// Sets `font` on `window` and every child it has.
void SetFontDeep(HWND window, HFONT font);

// The instance the windows belong to: the module that holds this code.
HINSTANCE ModuleInstance();
// Registers a window class of our own once; its windows call `proc`. The
// class name is returned for CreateWindowEx.
const wchar_t* RegisterClassOnce(const wchar_t* name, WNDPROC proc, UINT style = 0,
                                 HBRUSH background = nullptr);
// The library's unload: unregisters the classes RegisterClassOnce registered
// (a class with windows left stays) and deletes FormFont's font.
void ReleaseUiResources();
// True when the calling thread created `window`.
bool OwnedByThisThread(HWND window);
// For a window of another thread at the library's unload: it, its
// descendants and their classes get the system's default procedure, so no
// message reaches this module's code again, and it is hidden (posted); the
// system destroys it with its thread.
void LeaveToItsThread(HWND window);
// The object a window of our own was created for (CreateWindowEx's last
// argument, kept at WM_NCCREATE).
template <typename T>
T* WindowObject(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The outer rectangle of a window of width × height centred on the desktop's work area.
POINT CentredOnDesktop(int width, int height);
// Loads the common controls (list view, up-down, tab, status bar, tooltips) once.
void InitCommonControlsOnce();
// Dispatches what is queued for this thread's windows; false after WM_QUIT
// (which is posted again for the loop that owns it).
bool PumpMessages();

}  // namespace kestrel::win32
