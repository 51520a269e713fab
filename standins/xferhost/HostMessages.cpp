/*
 * Connects three message windows to HostAnswers and to the Qt event loop. A queued message makes
 * the wake descriptor readable, the notifier then dispatches, and the window's lambda passes the
 * message to answers_ or to a sink. Worker threads take the same path by posting to the news
 * window.
 */
#include "xferhost/HostMessages.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

namespace kestrel::xferhost {

// answers_ is built from sinks_, which works because sinks_ is declared first and so initialised
// first.
HostMessages::HostMessages(HostAnswers::Settings settings, QWidget* main_window, void* application,
                           Sinks sinks)
    : sinks_(std::move(sinks)), answers_(std::move(settings), sinks_.on_log, sinks_.on_notice) {
  host_window_ =
      platform::CreateMessageWindow([this](unsigned m, platform::WParam w, platform::LParam l) {
        return answers_.HostWindowMessage(m, w, l);
      });
  main_window_ =
      platform::CreateMessageWindow([this](unsigned m, platform::WParam w, platform::LParam l) {
        return answers_.MainWindowMessage(m, w, l);
      });
  news_window_ = platform::CreateMessageWindow(
      [this](unsigned m, platform::WParam, platform::LParam) -> platform::LResult {
        if (m == kMsgWorkersReturned && sinks_.on_workers_returned) sinks_.on_workers_returned();
        return 0;
      });

  platform::SetApplicationMainWindow(application, main_window_);
  platform::SetWindowUserData(main_window_, main_window);
  // QPointer turns null when the widget is destroyed, so a late enable or disable does nothing.
  platform::SetWindowEnableHook(main_window_, [widget = QPointer<QWidget>(main_window)](bool on) {
    if (widget) widget->setEnabled(on);
  });

  notifier_ =
      std::make_unique<QSocketNotifier>(platform::MessageWakeDescriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [] { platform::DispatchMessages(); });
}

HostMessages::~HostMessages() {
  // Dispatching stops before the windows go. The windows go before the members, because their
  // lambdas use answers_ and sinks_ through this.
  notifier_.reset();
  platform::DestroyMessageWindow(news_window_);
  platform::DestroyMessageWindow(main_window_);
  platform::DestroyMessageWindow(host_window_);
}

void HostMessages::NotifyWorkersReturned() {
  // Posted rather than called, so the worker does not wait and the sink runs on the GUI thread.
  platform::PostMessage(news_window_, kMsgWorkersReturned, 0, 0);
}

}  // namespace kestrel::xferhost
