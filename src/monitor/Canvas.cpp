#include "monitor/Canvas.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrel {

TCanvas::TSurface TCanvas::Surface() {
  if (picture_ == nullptr || picture_->isNull()) return {};
  return {picture_->bits(), picture_->bytesPerLine(), picture_->width(), picture_->height()};
}

void TCanvas::Plot(const TSurface& surface, int x, int y) const {
  if (x < 0 || y < 0 || x >= surface.width || y >= surface.height) return;
  QRgb& pixel = reinterpret_cast<QRgb*>(surface.bits + y * surface.bytes_per_line)[x];
  if (pen_mode == TPenMode::pmXor) {
    pixel = ((pixel ^ pen_colour) & 0x00FFFFFFu) | 0xFF000000u;
  } else {
    pixel = pen_colour | 0xFF000000u;
  }
}

void TCanvas::LineTo(int x, int y) {
  const TSurface surface = Surface();
  int cx = pen_x_;
  int cy = pen_y_;
  pen_x_ = x;
  pen_y_ = y;
  // Grid lines and most of the chart are straight: the same pixels as the
  // general walk below, without its per-pixel steps.
  if (cy == y || cx == x) {
    const int steps = std::max(std::abs(x - cx), std::abs(y - cy));
    const int sx = cx == x ? 0 : (cx < x ? 1 : -1);
    const int sy = cy == y ? 0 : (cy < y ? 1 : -1);
    for (int i = 0; i < steps; ++i, cx += sx, cy += sy) Plot(surface, cx, cy);
    return;
  }
  const int dx = std::abs(x - cx);
  const int dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  int err = dx + dy;
  while (cx != x || cy != y) {
    Plot(surface, cx, cy);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
}

void TCanvas::FillRect(int left, int top, int right, int bottom, QRgb colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, Width());
  bottom = std::min(bottom, Height());
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture_->scanLine(y));
    std::fill(row + left, row + std::max(left, right), colour | 0xFF000000u);
  }
}

QRgb TCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return RgbColour(0, 0, 0);
  return reinterpret_cast<const QRgb*>(picture_->constScanLine(y))[x] | 0xFF000000u;
}

void TCanvas::SetPixel(int x, int y, QRgb colour) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  reinterpret_cast<QRgb*>(picture_->scanLine(y))[x] = colour | 0xFF000000u;
}

void TCanvas::CopyColumns(int dst_left, int src_left, int top, int width, int height) {
  // Clip both blocks to the picture, keeping them the same size.
  int shift = std::max({0, -dst_left, -src_left});
  dst_left += shift;
  src_left += shift;
  width -= shift;
  width = std::min({width, Width() - dst_left, Width() - src_left});
  const int first = std::max(top, 0);
  const int last = std::min(top + height, Height());
  if (width <= 0) return;
  for (int y = first; y < last; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture_->scanLine(y));
    std::memmove(row + dst_left, row + src_left, static_cast<std::size_t>(width) * sizeof(QRgb));
  }
}

void TCanvas::SetFont(const QFont& font) {
  font_ = font;
  metrics_.emplace(font_);
}

int TCanvas::TextWidth(const QString& text) const {
  return metrics_ ? metrics_->horizontalAdvance(text) : 0;
}

int TCanvas::TextHeight() const { return metrics_ ? metrics_->height() : 0; }

void TCanvas::TextOut(int x, int y, const QString& text, QRgb colour, QRgb background) {
  if (picture_ == nullptr || picture_->isNull()) return;
  FillRect(x, y, x + TextWidth(text), y + TextHeight(), background);
  QPainter painter(picture_);
  painter.setFont(font_);
  painter.setPen(QColor::fromRgb(colour));
  painter.drawText(x, y + (metrics_ ? metrics_->ascent() : 0), text);
}

}  // namespace kestrel
