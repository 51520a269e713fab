// The native Windows host's windows on its window thread: the main window
// (menu "Configure" and "Stop", the host-log lines in a list), which is both
// the host window of the host record and the main form that answers 0x533
// and 0x4CE, and a hidden window of class "TApplication" as the class
// library's application object keeps one. Hidden for headless runs.
//
// Thread safety: create, run and destroy on one thread; the Post functions
// from any thread (the console's Ctrl+C handler, the last worker thread).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Messages.h"

namespace kestrel::xferhost {

class Win32HostWindow {
 public:
  struct Handlers {
    // 0x464, 0x4D0, 0x533 and 0x4CE.
    std::function<platform::LResult(unsigned, platform::WParam, platform::LParam)> task_message;
    std::function<void()> on_configure;
    std::function<void(const char* reason)> on_stop;  // menu, closing, Ctrl+C, --run-for
  };

  // Throws std::runtime_error when a window cannot be created.
  Win32HostWindow(const std::string& title, bool visible, Handlers handlers);
  ~Win32HostWindow();
  Win32HostWindow(const Win32HostWindow&) = delete;
  Win32HostWindow& operator=(const Win32HostWindow&) = delete;

  platform::WindowHandle handle() const;

  void AddLogLine(const std::string& utf8);
  // Asks for the stop after `seconds` (from the window thread).
  void StopAfter(double seconds);
  // Takes the task's monitor window into the host window above the log, as
  // a child (SetParent), as the host does.
  void EmbedMonitor(platform::WindowHandle monitor);
  // Shows the host window and runs `action` after `seconds` on the window thread.
  void After(double seconds, std::function<void()> action);
  // Runs `action` every `ms` milliseconds on the window thread until the
  // workers have returned.
  void Every(unsigned ms, std::function<void()> action);
  // From any thread.
  void PostStop(const char* reason);
  void PostWorkersReturned();
  // Dispatches messages until the workers have returned.
  void Run();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kestrel::xferhost
