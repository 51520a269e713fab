// The graph's picture: a block of 32-bit pixels of our own, 0xFFRRGGBB each,
// rows top to bottom. The same memory layout as a 32-bit top-down device-
// independent bitmap and as Qt's RGB32 image, so either front end shows it
// without converting a pixel.
//
// Thread safety: none; the window thread only, like the graph that draws on it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {

using TColour = std::uint32_t;

constexpr TColour RgbColour(int r, int g, int b) {
  return 0xFF000000u | (static_cast<TColour>(r & 0xFF) << 16) |
         (static_cast<TColour>(g & 0xFF) << 8) | static_cast<TColour>(b & 0xFF);
}
constexpr int RedOf(TColour c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int GreenOf(TColour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(TColour c) { return static_cast<int>(c & 0xFF); }

class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  TPixelBuffer(int width, int height) { Resize(width, height); }

  // A black picture of width × height (empty when either is not positive).
  void Resize(int width, int height);
  bool Empty() const { return pixels_.empty(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // REQUIRES: 0 <= y < Height().
  TColour* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const TColour* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  // Black outside the picture; writes outside it are dropped.
  TColour Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColour colour);
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  TColour* Data() { return pixels_.data(); }
  const TColour* Data() const { return pixels_.data(); }
  bool operator==(const TPixelBuffer&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<TColour> pixels_;
};

}  // namespace kestrel
