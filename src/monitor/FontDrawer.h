// How text reaches the graph's picture: each front end draws with its own
// toolkit's font (Qt's on Linux, GDI's on Windows) behind this interface, and
// tests use a fixed pixel font of their own so that every build draws the
// same pixels.
//
// Thread safety: the window thread only.
#pragma once

#include <string>

#include "monitor/PixelBuffer.h"

namespace kestrel {

// The axis labels stand left of the axis (column 34) with a 5-pixel gap: a
// five-digit value (past 9,999 a second) must fit in the columns before
// them, so each front end picks a font whose digits are that narrow.
inline constexpr int kAxisLabelRoom = 29;
inline constexpr char kWidestAxisLabel[] = "88888";

class TFontDrawer {
 public:
  // GBK text.
  virtual int TextWidth(const std::string& text) const = 0;
  virtual int TextHeight() const = 0;
  // Draws the glyphs of `text` in `colour` with the cell's top-left at (x, y),
  // clipped to the picture; pixels between the glyphs stay as they are.
  virtual void DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                          TColour colour) = 0;

 protected:
  ~TFontDrawer() = default;
};

}  // namespace kestrel
