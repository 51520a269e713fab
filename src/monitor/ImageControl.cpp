#include "monitor/ImageControl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kestrel {

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPictureSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    picture_ = QImage();
    return;
  }
  picture_ = QImage(width, height, QImage::Format_RGB32);
  picture_.fill(Qt::black);
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!picture_.isNull()) painter.drawImage(0, 0, picture_);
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
    popup_menu_->popup(event->globalPos());
    event->accept();
    return;
  }
  QWidget::contextMenuEvent(event);
}

}  // namespace kestrel
