/*
 * Sizes the picture and gives bounds-checked access to single pixels, forcing the top byte to 0xFF
 * on both reads and writes.
 */
#include "monitor/PixelBuffer.h"

namespace kestrel {

void TPixelBuffer::Resize(int width, int height) {
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    pixels_.clear();
    return;
  }
  width_ = width;
  height_ = height;
  // Widened before multiplying, so a large picture does not overflow int.
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                 RgbColour(0, 0, 0));
}

TColour TPixelBuffer::Pixel(int x, int y) const {
  return Contains(x, y) ? Row(y)[x] | 0xFF000000u : RgbColour(0, 0, 0);
}

void TPixelBuffer::SetPixel(int x, int y, TColour colour) {
  if (Contains(x, y)) Row(y)[x] = colour | 0xFF000000u;
}

}  // namespace kestrel
