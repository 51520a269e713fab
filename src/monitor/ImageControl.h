// The image control: shows the graph's picture (a pixel buffer the size of
// the control once its owner sets it) at its top-left corner, without
// copying it, and reports mouse moves, double clicks and the request for its
// pop-up menu to handlers that a component installs.
//
// Thread safety: a widget, the window thread only.
#pragma once

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "monitor/PixelBuffer.h"

namespace kestrel {

class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);

  TPixelBuffer& Picture() { return picture_; }
  const TPixelBuffer& Picture() const { return picture_; }
  // The picture as a Qt image sharing its pixels (null when empty); valid
  // until the picture is resized.
  QImage PictureImage() const;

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
  TPixelBuffer picture_;
  QPointer<QMenu> popup_menu_;
};

// A Qt image over the pixels of `picture` (null when empty); valid until the
// picture is resized. The two layouts are the same, so no pixel is copied.
QImage ImageOf(TPixelBuffer& picture);

}  // namespace kestrel
