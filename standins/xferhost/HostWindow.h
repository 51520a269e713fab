// The host's main window: the task's monitor window embedded above a list of
// host-log lines, and the menu entries "Configure" and "Stop".
//
// Thread safety: GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QListWidget;
class QGroupBox;
class QVBoxLayout;

namespace kestrel::xferhost {

class HostWindow : public QMainWindow {
 public:
  explicit HostWindow(const QString& title);
  // The monitor window goes back to its owner (the task library) unparented.
  ~HostWindow() override;

  // Reparents the task's monitor window into this window.
  void EmbedMonitor(QWidget* monitor);
  void AddLogLine(const QString& time, int level, const QString& text);
  void OnConfigure(std::function<void()> action) { on_configure_ = std::move(action); }
  // Also what closing the window does: the host ends once the task has stopped.
  void OnStop(std::function<void()> action) { on_stop_ = std::move(action); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  static constexpr int kMaxLogLines = 10000;

  QGroupBox* monitor_box_;
  QVBoxLayout* monitor_layout_;
  QListWidget* log_;
  QPointer<QWidget> monitor_;
  std::function<void()> on_configure_;
  std::function<void()> on_stop_;
};

}  // namespace kestrel::xferhost
