// The few container controls the monitor's windows are built from, with the
// alignment rules the forms were laid out with: children aligned to the top
// or bottom keep their height and stack from that edge in creation order; a
// child aligned to the client area takes what is left. A panel or form aligns
// its children first and then runs its resize handler, which a component may
// replace (remembering the previous one) to follow the size of its parent.
//
// Thread safety: widgets, the window thread only.
#pragma once

#include <QFrame>
#include <QWidget>
#include <functional>

namespace kestrel {

enum class TAlign { alNone, alTop, alBottom, alClient };

void SetAlign(QWidget* control, TAlign align);
TAlign GetAlign(const QWidget* control);
// Places the visible aligned children of `parent` inside `client`.
void AlignControls(QWidget* parent, const QRect& client);

using TNotifyEvent = std::function<void()>;

// A control whose resize handler can be hooked.
class TResizeNotifier {
 public:
  TNotifyEvent OnResize;

 protected:
  ~TResizeNotifier() = default;
};

class TPanel : public QFrame, public TResizeNotifier {
 public:
  explicit TPanel(QWidget* parent);
  void SetBorderWidth(int pixels);
  void SetBevelLowered(bool lowered);
  QRect ClientRect() const { return contentsRect(); }
  void Realign() { AlignControls(this, ClientRect()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A window of the task (the monitor window, the help window).
class TForm : public QWidget, public TResizeNotifier {
 public:
  explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
  void Realign() { AlignControls(this, rect()); }
  // Centres the window on the primary screen (when it is a window of its own).
  void CentreOnDesktop();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// The font of the task's windows: 宋体 9 point (GB2312).
QFont FormFont();

}  // namespace kestrel
