/*
 * Rasterises lines, solid rectangles, block copies and text cells into the rows of a borrowed
 * picture, which may be absent. Lines are clipped pixel by pixel in Plot, while fills and copies
 * first cut their bounds and then work row by row. Lines and fills force the top byte to 0xFF, so
 * their pixels stay opaque whatever colour is passed.
 */
#include "monitor/Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestrel {

// The caller must have checked picture_ for null, as LineTo does.
void TCanvas::Plot(int x, int y) {
  if (!picture_->Contains(x, y)) return;
  TColour& pixel = picture_->Row(y)[x];
  // Only the colour bits are toggled, so drawing the same line twice restores the colour
  // underneath.
  if (pen_mode == TPenMode::pmXor) {
    pixel = ((pixel ^ pen_colour) & 0x00FFFFFFu) | 0xFF000000u;
  } else {
    pixel = pen_colour | 0xFF000000u;
  }
}

void TCanvas::LineTo(int x, int y) {
  int cx = pen_x_;
  int cy = pen_y_;
  // The pen moves even without a picture, so a following LineTo still starts from the right place.
  pen_x_ = x;
  pen_y_ = y;
  if (picture_ == nullptr || picture_->Empty()) return;
  // Grid lines and most of the chart are straight: the same pixels as the
  // general walk below, without its per-pixel steps.
  if (cy == y || cx == x) {
    const int steps = std::max(std::abs(x - cx), std::abs(y - cy));
    const int sx = cx == x ? 0 : (cx < x ? 1 : -1);
    const int sy = cy == y ? 0 : (cy < y ? 1 : -1);
    for (int i = 0; i < steps; ++i, cx += sx, cy += sy) Plot(cx, cy);
    return;
  }
  const int dx = std::abs(x - cx);
  const int dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  int err = dx + dy;
  // e2 is taken once for both tests, so one pass can step in both directions. From (0,0) to (2,1)
  // err starts at 1 and the walk plots (0,0), then (1,1).
  while (cx != x || cy != y) {
    Plot(cx, cy);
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

void TCanvas::FillRect(int left, int top, int right, int bottom, TColour colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, Width());
  bottom = std::min(bottom, Height());
  for (int y = top; y < bottom; ++y) {
    TColour* row = picture_->Row(y);
    // The inner max makes the range empty when the rectangle lies outside the picture or right is
    // below left.
    std::fill(row + left, row + std::max(left, right), colour | 0xFF000000u);
  }
}

TColour TCanvas::Pixel(int x, int y) const {
  return picture_ == nullptr ? RgbColour(0, 0, 0) : picture_->Pixel(x, y);
}

void TCanvas::SetPixel(int x, int y, TColour colour) {
  if (picture_ != nullptr) picture_->SetPixel(x, y, colour);
}

void TCanvas::CopyColumns(int dst_left, int src_left, int top, int width, int height) {
  // Clip both blocks to the picture, keeping them the same size.
  const int shift = std::max({0, -dst_left, -src_left});
  // Both starts move by the same shift: dst_left -3, src_left 2 and width 10 become 0, 5 and 7.
  dst_left += shift;
  src_left += shift;
  width -= shift;
  width = std::min({width, Width() - dst_left, Width() - src_left});
  const int first = std::max(top, 0);
  const int last = std::min(top + height, Height());
  if (width <= 0) return;
  for (int y = first; y < last; ++y) {
    TColour* row = picture_->Row(y);
    // The blocks overlap when the picture is scrolled by less than the width, which memcpy would
    // not allow.
    std::memmove(row + dst_left, row + src_left, static_cast<std::size_t>(width) * sizeof(TColour));
  }
}

int TCanvas::TextWidth(const std::string& text) const {
  return font_ == nullptr ? 0 : font_->TextWidth(text);
}

int TCanvas::TextHeight() const { return font_ == nullptr ? 0 : font_->TextHeight(); }

void TCanvas::TextOut(int x, int y, const std::string& text, TColour colour, TColour background) {
  if (picture_ == nullptr || picture_->Empty()) return;
  FillRect(x, y, x + TextWidth(text), y + TextHeight(), background);
  if (font_ != nullptr) font_->DrawString(*picture_, x, y, text, colour);
}

}  // namespace kestrel
