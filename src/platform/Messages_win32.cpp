// The system's own window messages. Each window is a message-only window of
// one class whose procedure hands the application's messages (WM_USER and
// up) to the window's handler; SendMessage, PostMessage and the waits are the
// system's, so a sender handles messages sent to its own windows while it
// waits, as the system does for every thread.
#include "platform/Messages.h"

#include <atomic>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/Mutex.h"
#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {

constexpr wchar_t kClassName[] = L"KestrelMessageWindow";

struct WindowRecord {
  MessageHandler handler;
  Mutex mu;
  std::function<void(bool)> enable_hook;  // guarded by mu
  void* user_data = nullptr;              // guarded by mu
};

struct Registry {
  Mutex mu;
  std::unordered_map<HWND, std::shared_ptr<WindowRecord>> windows;  // guarded by mu
  std::unordered_map<void*, WindowHandle> main_windows;             // guarded by mu
};

// Not destroyed with the statics: a window procedure may still run then. The
// library's unload frees it once no window is left.
std::atomic<Registry*> g_registry{nullptr};
Mutex g_registry_made;

Registry& Reg() {
  if (Registry* reg = g_registry.load()) return *reg;
  MutexLock lock(g_registry_made);
  if (g_registry.load() == nullptr) g_registry.store(new Registry);
  return *g_registry.load();
}

HWND H(WindowHandle w) { return reinterpret_cast<HWND>(w); }

std::shared_ptr<WindowRecord> Find(HWND hwnd) {
  Registry& reg = Reg();
  MutexLock lock(reg.mu);
  const auto it = reg.windows.find(hwnd);
  return it == reg.windows.end() ? nullptr : it->second;
}

void Forget(HWND hwnd) {
  Registry& reg = Reg();
  MutexLock lock(reg.mu);
  reg.windows.erase(hwnd);
  for (auto it = reg.main_windows.begin(); it != reg.main_windows.end();) {
    it = H(it->second) == hwnd ? reg.main_windows.erase(it) : std::next(it);
  }
}

// Handlers run on this thread since it started, and an exception a handler
// threw: it cannot unwind through the system's frames, so it waits here and
// is thrown again once the system call that ran the handler has returned.
// Only trivially destructible values are thread_local here: with the static
// runtime, a thread_local object with a destructor in a DLL is destroyed
// after its storage was freed when the thread ends, which corrupts the heap.
thread_local int t_handled = 0;
thread_local std::exception_ptr* t_pending = nullptr;

// Whether the calling thread's pauses handle messages: a thread that owns a
// window of ours, or that had a message queue before it first used this
// layer (the host's window thread, a thread the host gave a queue). Other
// threads sleep through a pause: asking the system for messages that cannot
// come costs a call to the kernel (under Wine a round trip to its server)
// at every pause. Posting to a thread without a queue fails, so the first
// use probes with a message that does nothing, before any call of this layer
// (a send, a wait) gives the thread a queue of its own.
enum class Pumping : signed char { kUnknown, kNo, kYes };
thread_local Pumping t_pumping = Pumping::kUnknown;

bool ThreadPumps() {
  if (t_pumping == Pumping::kUnknown) {
    t_pumping =
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0) ? Pumping::kYes : Pumping::kNo;
  }
  return t_pumping == Pumping::kYes;
}

void HoldPending(std::exception_ptr caught) {
  if (t_pending == nullptr) t_pending = new std::exception_ptr(std::move(caught));
}

void RethrowPending() {
  if (t_pending == nullptr) return;
  const std::unique_ptr<std::exception_ptr> pending(std::exchange(t_pending, nullptr));
  std::rethrow_exception(*pending);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    if (message == WM_NCDESTROY) {
      Forget(hwnd);
    } else if (message == WM_ENABLE) {
      if (const auto rec = Find(hwnd)) {
        std::function<void(bool)> hook;
        {
          MutexLock lock(rec->mu);
          hook = rec->enable_hook;
        }
        if (hook) hook(wparam != 0);
      }
      return 0;
    } else if (message >= WM_USER) {
      const auto rec = Find(hwnd);
      if (!rec || !rec->handler) return 0;
      ++t_handled;
      return rec->handler(message, wparam, static_cast<LParam>(lparam));
    }
  } catch (...) {
    try {
      HoldPending(std::current_exception());
    } catch (...) {  // no memory to hold it: the handler's failure is lost with the message
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&WindowProc), &module);
  return module;
}

// Registered until the library's unload releases it; a window of another
// thread left then keeps it, with the system's procedure.
Mutex g_class_lock;
bool g_class_registered = false;  // guarded by g_class_lock
HWND g_left_window = nullptr;     // guarded by g_class_lock

void RegisterClassOnce() {
  MutexLock lock(g_class_lock);
  if (g_class_registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kClassName;
  g_class_registered = RegisterClassExW(&wc) != 0;
}

// A thread message that marks where DispatchMessages stops, so that what a
// handler posts waits for the next call.
UINT MarkerMessage() {
  static const UINT marker = RegisterWindowMessageW(L"KestrelDispatchMarker");
  return marker;
}

}  // namespace

WindowHandle CreateMessageWindow(MessageHandler handler) {
  t_pumping = Pumping::kYes;
  RegisterClassOnce();
  auto rec = std::make_shared<WindowRecord>();
  rec->handler = std::move(handler);
  HWND hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ThisModule(), nullptr);
  if (hwnd == nullptr) return 0;
  Registry& reg = Reg();
  MutexLock lock(reg.mu);
  // Windows of ended threads went with their threads, without a last message.
  for (auto it = reg.windows.begin(); it != reg.windows.end();) {
    it = ::IsWindow(it->first) ? std::next(it) : reg.windows.erase(it);
  }
  reg.windows[hwnd] = std::move(rec);
  return reinterpret_cast<WindowHandle>(hwnd);
}

void DestroyMessageWindow(WindowHandle window) {
  const HWND hwnd = H(window);
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
    if (!::IsWindow(hwnd)) return;
    // Not ours to destroy: the system's procedure for it.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    Forget(hwnd);
    MutexLock lock(g_class_lock);
    g_left_window = hwnd;
    return;
  }
  ::DestroyWindow(hwnd);
  RethrowPending();
}

void ReleaseMessageWindowClass() {
  {
    MutexLock lock(g_class_lock);
    if (g_class_registered && UnregisterClassW(kClassName, ThisModule()) == 0 &&
        ::IsWindow(g_left_window)) {
      // A window left to its thread keeps the class: any window the class
      // still makes gets the system's procedure too.
      SetClassLongPtrW(g_left_window, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    }
    g_class_registered = false;
    g_left_window = nullptr;
  }
  Registry* const reg = g_registry.load();
  if (reg == nullptr) return;
  bool empty = false;
  {
    MutexLock lock(reg->mu);
    empty = reg->windows.empty();
  }
  if (empty) delete g_registry.exchange(nullptr);
}

bool IsWindow(WindowHandle window) { return window != 0 && ::IsWindow(H(window)); }

LResult SendMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  ThreadPumps();  // before the send gives this thread a queue
  if (!IsWindow(window)) return 0;
  const LRESULT r = SendMessageW(H(window), message, wparam, lparam);
  RethrowPending();
  return r;
}

bool PostMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  ThreadPumps();
  return IsWindow(window) && PostMessageW(H(window), message, wparam, lparam) != 0;
}

int DispatchMessages() {
  ThreadPumps();
  thread_local WPARAM t_marker = 0;
  const int before = t_handled;
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // creates the queue, runs sent messages
  RethrowPending();
  const WPARAM mine = ++t_marker;
  PostThreadMessageW(GetCurrentThreadId(), MarkerMessage(), mine, 0);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.hwnd == nullptr && m.message == MarkerMessage()) {
      if (m.wParam == mine) break;
      continue;  // left by a call that a handler's exception ended
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    RethrowPending();
  }
  RethrowPending();
  return t_handled - before;
}

// A wait for input of any kind, then a dispatch of what came, until one of
// our handlers ran or the time is up: no look at the queue before the wait
// (the wait returns at once for input already there).
int WaitForMessages(std::uint32_t timeout_ms) {
  if (!ThreadPumps()) {
    Sleep(timeout_ms);
    return 0;
  }
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (r == WAIT_TIMEOUT) return 0;
    if (r == WAIT_FAILED) {  // not seen; the pause still lasts its time
      Sleep(left);
      return 0;
    }
    const int count = DispatchMessages();
    if (count > 0 || left == 0) return count;
  }
}

int MessageWakeDescriptor() { return -1; }

void EnableWindow(WindowHandle window, bool enabled) {
  ::EnableWindow(H(window), enabled ? TRUE : FALSE);
  RethrowPending();
}

bool IsWindowEnabled(WindowHandle window) {
  return IsWindow(window) && ::IsWindowEnabled(H(window));
}

void SetWindowEnableHook(WindowHandle window, std::function<void(bool)> hook) {
  if (const auto rec = Find(H(window))) {
    MutexLock lock(rec->mu);
    rec->enable_hook = std::move(hook);
  }
}

void SetWindowUserData(WindowHandle window, void* data) {
  if (const auto rec = Find(H(window))) {
    MutexLock lock(rec->mu);
    rec->user_data = data;
  }
}

void* GetWindowUserData(WindowHandle window) {
  const auto rec = Find(H(window));
  if (!rec) return nullptr;
  MutexLock lock(rec->mu);
  return rec->user_data;
}

void SetApplicationMainWindow(void* application, WindowHandle window) {
  Registry& reg = Reg();
  MutexLock lock(reg.mu);
  reg.main_windows[application] = window;
}

WindowHandle GetApplicationMainWindow(void* application) {
  Registry& reg = Reg();
  MutexLock lock(reg.mu);
  const auto it = reg.main_windows.find(application);
  return it == reg.main_windows.end() ? 0 : it->second;
}

namespace {
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

BOOL CALLBACK PickMainForm(HWND hwnd, LPARAM found) {
  const std::wstring name = ClassOf(hwnd);
  // The application object's window, ours, and the system's input-method windows.
  if (name == L"TApplication" || name == kClassName || name == L"IME" || name == L"MSCTFIME UI") {
    return TRUE;
  }
  const HWND owner = GetWindow(hwnd, GW_OWNER);
  if (owner != nullptr && ClassOf(owner) != L"TApplication") return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}
}  // namespace

WindowHandle FindHostMainWindow(WindowHandle host_window) {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), PickMainForm, reinterpret_cast<LPARAM>(&found));
  if (found == nullptr && IsWindow(host_window)) found = GetAncestor(H(host_window), GA_ROOT);
  return reinterpret_cast<WindowHandle>(found);
}

}  // namespace kestrel::platform
