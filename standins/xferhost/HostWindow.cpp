/*
 * Lays out the monitor box over the log list and turns menu clicks and the close button into calls
 * of the stored callbacks. The callbacks are looked up when the action fires, so they can be set
 * after construction, and an empty one does nothing. EmbedMonitor takes the monitor in and the
 * destructor gives it back.
 */
#include "xferhost/HostWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "host/HostContract.h"

namespace kestrel::xferhost {

HostWindow::HostWindow(const QString& title)
    : monitor_box_(new QGroupBox(QStringLiteral("Monitor"))),
      monitor_layout_(new QVBoxLayout(monitor_box_)),
      log_(new QListWidget) {
  setWindowTitle(title);
  menuBar()->addAction(QStringLiteral("Configure"), this, [this] {
    if (on_configure_) on_configure_();
  });
  menuBar()->addAction(QStringLiteral("Stop"), this, [this] {
    if (on_stop_) on_stop_();
  });

  auto* log_box = new QGroupBox(QStringLiteral("Host log"));
  auto* log_layout = new QVBoxLayout(log_box);
  log_layout->addWidget(log_);
  log_->setUniformItemSizes(true);

  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(monitor_box_);
  splitter->addWidget(log_box);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);
  resize(1100, 760);
  // The log list's size hint would otherwise win: give the monitor (graph
  // and branch grid) most of the height.
  splitter->setSizes({520, 240});
}

// Qt deletes child widgets with their parent, so the monitor is detached first; the QPointer is
// null if it has been deleted already.
HostWindow::~HostWindow() {
  if (monitor_) {
    monitor_layout_->removeWidget(monitor_);
    monitor_->hide();
    monitor_->setParent(nullptr);
  }
}

void HostWindow::EmbedMonitor(QWidget* monitor) {
  if (monitor == nullptr) return;
  monitor_ = monitor;
  if (!monitor->windowTitle().isEmpty()) monitor_box_->setTitle(monitor->windowTitle());
  monitor->setParent(monitor_box_);  // a top-level window becomes a child widget
  monitor_layout_->addWidget(monitor);
  monitor->show();
}

void HostWindow::AddLogLine(const QString& time, int level, const QString& text) {
  // The text goes in last, so a "%1" inside a message is not taken for a placeholder.
  auto* item = new QListWidgetItem(QStringLiteral("%1  [%2]  %3").arg(time).arg(level).arg(text));
  if (level == kHostLogError) item->setForeground(Qt::red);
  log_->addItem(item);
  while (log_->count() > kMaxLogLines) delete log_->takeItem(0);
  log_->scrollToBottom();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open while the task stops.
  event->ignore();
  if (on_stop_) on_stop_();
}

}  // namespace kestrel::xferhost
