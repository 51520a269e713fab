// Window messages between threads, as the system uses them on Windows.
//
// A window is a handle (a machine word) owned by the thread that created it.
// SendMessage runs the window's handler on the owner thread and blocks the
// caller until it returns (directly when the caller is the owner); while it
// waits, the caller still handles messages sent to its own windows, so two
// threads that send to each other do not deadlock. PostMessage only queues.
// Queued messages are dispatched when the owner thread pumps:
// DispatchMessages, WaitForMessages, or an event loop watching
// MessageWakeDescriptor (the host's window thread watches it with a
// QSocketNotifier, so messages arrive also inside a modal dialog).
//
// On Windows these are the system's own window messages: a window is a hidden
// message-only window, and a handler sees the application's messages (WM_USER,
// 0x400, and up) while the system handles its own below that.
//
// Thread safety: every function may be called from any thread. A handler runs
// on its window's owner thread only. Messages to a window that is destroyed,
// or whose owner thread has ended, are dropped and a waiting send returns 0.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrel::platform {

using WindowHandle = std::uintptr_t;  // 0 is no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using MessageHandler = std::function<LResult(unsigned message, WParam, LParam)>;

// A new window owned by the calling thread.
WindowHandle CreateMessageWindow(MessageHandler handler);
// Only the owner thread destroys a window; pending sends to it return 0.
// Called on another thread (Windows: the library unloads there), the window
// is left to its owner thread with the system's default procedure, so that
// no message reaches this module's code again; the system destroys it with
// that thread.
void DestroyMessageWindow(WindowHandle window);
// The library's unload (Windows): unregisters the message windows' class,
// which stays while windows of it are left to other threads. Nothing on POSIX.
void ReleaseMessageWindowClass();
bool IsWindow(WindowHandle window);

LResult SendMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam);
// False when the window does not exist.
bool PostMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam);

// Runs every message queued for the calling thread's windows (sent and
// posted, in arrival order); returns how many ran. Never blocks.
int DispatchMessages();
// Dispatches messages as they come until `timeout_ms` has passed or at
// least one message was dispatched; returns the count dispatched.
int WaitForMessages(std::uint32_t timeout_ms);
// An eventfd that becomes readable when a message is queued for the calling
// thread; DispatchMessages clears it. -1 on Windows, where an event loop waits
// on the system's queue itself.
int MessageWakeDescriptor();

// EnableWindow / IsWindowEnabled. A window may carry a hook that the owner
// thread runs when its state changes (the host disables its Qt window).
void EnableWindow(WindowHandle window, bool enabled);
bool IsWindowEnabled(WindowHandle window);
void SetWindowEnableHook(WindowHandle window, std::function<void(bool)> hook);

// An opaque pointer kept with the window (the host keeps its QWidget there,
// so that a dialog can be parented to the window named by a handle).
void SetWindowUserData(WindowHandle window, void* data);
void* GetWindowUserData(WindowHandle window);

// The host application object's main form window (what VCL code reaches as
// Application->MainForm->Handle). The host registers it; 0 when unknown.
void SetApplicationMainWindow(void* application, WindowHandle window);
WindowHandle GetApplicationMainWindow(void* application);

// The host's main form when the host registered none (a Windows host built
// with its own class library): the calling thread's top-level window that is
// not the application object's hidden window (class "TApplication") and is
// owned by nothing but that window, else the top-level ancestor of
// `host_window`. 0 on Linux, where the host always registers its main window.
WindowHandle FindHostMainWindow(WindowHandle host_window);

}  // namespace kestrel::platform
