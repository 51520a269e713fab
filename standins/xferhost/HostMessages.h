// The host's message windows on the GUI thread: the host window named in the
// host record (host-log lines, thread count), the main form's window that
// the application object names (main handle, connection string; it carries
// the Qt main window for dialogs and enables or disables it), and a window of
// the host's own for news from its worker threads. A QSocketNotifier on the
// thread's wake descriptor dispatches messages as soon as they are queued,
// also while a modal dialog runs.
//
// Thread safety: create and destroy on the GUI thread; NotifyWorkersReturned
// from any thread. The sinks run on the GUI thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/Messages.h"
#include "xferhost/HostAnswers.h"

class QSocketNotifier;
class QWidget;

namespace kestrel::xferhost {

class HostMessages {
 public:
  struct Sinks {
    HostAnswers::LogSink on_log;
    HostAnswers::NoticeSink on_notice;
    std::function<void()> on_workers_returned;
  };

  // Throws std::runtime_error when the shared memory cannot be created.
  HostMessages(HostAnswers::Settings settings, QWidget* main_window, void* application,
               Sinks sinks);
  ~HostMessages();
  HostMessages(const HostMessages&) = delete;
  HostMessages& operator=(const HostMessages&) = delete;

  platform::WindowHandle host_window() const { return host_window_; }
  platform::WindowHandle main_window() const { return main_window_; }

  void NotifyWorkersReturned();

 private:
  static constexpr unsigned kMsgWorkersReturned = 1;

  Sinks sinks_;
  HostAnswers answers_;
  platform::WindowHandle host_window_ = 0;
  platform::WindowHandle main_window_ = 0;
  platform::WindowHandle news_window_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kestrel::xferhost
