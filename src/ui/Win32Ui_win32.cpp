/*
 * Converts text between GBK and the UTF-16 that Windows controls take, and gives the native
 * windows their shared font, classes, message pumping and unload steps. Conversions go through the
 * platform functions, a UTF-8 literal passing through GBK on its way to UTF-16. The font and the
 * set of registered class names are made on first use and kept under one mutex until
 * ReleaseUiResources drops both. The error sink has no lock, so it must be set and used on the
 * window thread.
 */
#include "ui/Win32Ui.h"

#include <exception>
#include <set>
#include <utility>

#include "platform/Gbk.h"
#include "platform/Mutex.h"

namespace kestrel::win32 {

std::wstring Wide(const std::string& gbk) {
  const std::u16string text = platform::GbkToUtf16(gbk);
  // wchar_t is 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
  return std::wstring(text.begin(), text.end());
}

std::wstring WideUtf8(const char* utf8) { return Wide(platform::Utf8ToGbk(utf8)); }

std::string GbkOf(const std::wstring& text) {
  return platform::Utf16ToGbk(std::u16string(text.begin(), text.end()));
}

std::string WindowTextGbk(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra element holds the terminating zero that GetWindowTextW writes; the count it returns
  // leaves that zero out, so the resize below trims it.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
  return GbkOf(text);
}

void SetWindowTextGbk(HWND window, const std::string& gbk) {
  SetWindowTextW(window, Wide(gbk).c_str());
}

namespace {

// The window thread's alone, as the windows whose errors it takes.
std::function<void(const std::string&)>& ProcedureErrorSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void SetProcedureErrorSink(std::function<void(const std::string& gbk)> sink) {
  ProcedureErrorSink() = std::move(sink);
}

void ReportProcedureError(const char* procedure) noexcept {
  try {
    std::string message = std::string(procedure) + ":";
    try {
      // Rethrows the exception the caller is handling to learn its type; outside a catch block
      // this would end the process.
      throw;
    } catch (const std::exception& e) {
      message += e.what();
    } catch (...) {
      message += "unknown exception";
    }
    if (ProcedureErrorSink()) ProcedureErrorSink()(message);
  } catch (...) {  // no memory for the line, or the sink failed: the message is answered with 0
  }
}

namespace {

Mutex ui_mutex;
HFONT form_font = nullptr;                     // guarded by ui_mutex
std::set<std::wstring>* registered = nullptr;  // guarded by ui_mutex

}  // namespace

HFONT FormFont() {
  MutexLock lock(ui_mutex);
  if (form_font == nullptr) {
    HDC screen = GetDC(nullptr);
    // A negative height asks for character height without internal leading: at 96 dpi, 9 points
    // give -(9 * 96 / 72) = -12 pixels.
    const int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    form_font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, WideUtf8("宋体").c_str());
  }
  return form_font;
}

namespace {
BOOL CALLBACK SetFontOfChild(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}
}  // namespace

void SetFontDeep(HWND window, HFONT font) {
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The enumeration also reaches children of children, so no recursion is needed.
  EnumChildWindows(window, SetFontOfChild, reinterpret_cast<LPARAM>(font));
}

HINSTANCE ModuleInstance() {
  HMODULE module = nullptr;
  // Looking the module up by an address inside it yields the DLL when this code is in one, not the
  // host's executable. The reference count is left alone, so nothing has to be freed.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
  return module;
}

const wchar_t* RegisterClassOnce(const wchar_t* name, WNDPROC proc, UINT style, HBRUSH background) {
  MutexLock lock(ui_mutex);
  if (registered == nullptr) registered = new std::set<std::wstring>;
  // Only the name decides: a later call with the same name leaves the first procedure, style and
  // background in force.
  if (registered->insert(name).second) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground =
        background != nullptr ? background : reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  return name;
}

void ReleaseUiResources() {
  MutexLock lock(ui_mutex);
  if (registered != nullptr) {
    for (const std::wstring& name : *registered) UnregisterClassW(name.c_str(), ModuleInstance());
    // The pointer goes back to null, so a later RegisterClassOnce starts a fresh set.
    delete std::exchange(registered, nullptr);
  }
  if (form_font != nullptr) DeleteObject(std::exchange(form_font, nullptr));
}

bool OwnedByThisThread(HWND window) {
  // An invalid handle yields thread id 0, which matches no running thread, so the answer is false.
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

namespace {
BOOL CALLBACK LeaveChild(HWND child, LPARAM) {
  const auto default_procedure = reinterpret_cast<LONG_PTR>(&DefWindowProcW);
  SetWindowLongPtrW(child, GWLP_WNDPROC, default_procedure);
  // Only a class of this module: the system's classes serve the host too.
  if (reinterpret_cast<HINSTANCE>(GetClassLongPtrW(child, GCLP_HMODULE)) == ModuleInstance())
    SetClassLongPtrW(child, GCLP_WNDPROC, default_procedure);
  return TRUE;
}
}  // namespace

void LeaveToItsThread(HWND window) {
  if (!IsWindow(window)) return;
  // Posts the request instead of waiting for the other thread, which may not be handling messages.
  ShowWindowAsync(window, SW_HIDE);
  EnumChildWindows(window, LeaveChild, 0);
  // The enumeration above leaves out the window itself.
  LeaveChild(window, 0);
}

POINT CentredOnDesktop(int width, int height) {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area from 0 to 1920, a width of 800 gives x = (1920 - 800) / 2 = 560; a window
  // wider than the area starts left of it.
  return POINT{work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2};
}

void InitCommonControlsOnce() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX init = {};
    init.dwSize = sizeof(init);
    init.dwICC = ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_TAB_CLASSES | ICC_BAR_CLASSES |
                 ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)done;
}

bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace kestrel::win32
