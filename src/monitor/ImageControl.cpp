/*
 * Wraps the picture's memory in temporary QImage views, so a paint event shows whatever was last
 * drawn into the buffer, with no second copy to keep in step. Mouse and menu events go first to an
 * installed handler or menu, if there is one; the base class gets what is not consumed here.
 */
#include "monitor/ImageControl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kestrel {

QImage ImageOf(TPixelBuffer& picture) {
  if (picture.Empty()) return QImage();
  return QImage(reinterpret_cast<uchar*>(picture.Data()), picture.Width(), picture.Height(),
                static_cast<qsizetype>(picture.Width()) * 4, QImage::Format_RGB32);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Qt then skips clearing the widget before a paint, so paintEvent must cover the whole area
  // itself; its fill does so where the picture is smaller.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage TImage::PictureImage() const {
  if (picture_.Empty()) return QImage();
  // Read-only view: Qt does not write through a const buffer.
  return QImage(reinterpret_cast<const uchar*>(picture_.Data()), picture_.Width(),
                picture_.Height(), static_cast<qsizetype>(picture_.Width()) * 4,
                QImage::Format_RGB32);
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const QImage image = PictureImage();
  if (!image.isNull()) painter.drawImage(0, 0, image);
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnDblClick) OnDblClick();
  QWidget::mouseDoubleClickEvent(event);
}

void TImage::contextMenuEvent(QContextMenuEvent* event) {
  if (popup_menu_ != nullptr) {
    // popup() returns at once, unlike exec(), so the event is accepted while the menu is still
    // open.
    popup_menu_->popup(event->globalPos());
    event->accept();
    return;
  }
  QWidget::contextMenuEvent(event);
}

}  // namespace kestrel
