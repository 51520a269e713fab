// The image control: shows a picture (a bitmap the size of the control once
// its owner sets it) at its top-left corner and reports mouse moves, double
// clicks and the request for its pop-up menu to handlers that a component
// installs.
//
// Thread safety: a widget, the window thread only.
#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace kestrel {

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  QImage& Picture() { return picture_; }
  const QImage& Picture() const { return picture_; }
  // A new black bitmap of width × height (empty when either is not positive).
  void SetPictureSize(int width, int height);

  std::function<void(int x, int y)> OnMouseMove;
  std::function<void()> OnDblClick;
  void SetPopupMenu(QMenu* menu) { popup_menu_ = menu; }
  QMenu* PopupMenu() const { return popup_menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QImage picture_;
  QPointer<QMenu> popup_menu_;
};

}  // namespace kestrel
