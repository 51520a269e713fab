// Drawing on the graph's picture the way the graph draws: a pen with a
// position, lines that stop one pixel short of their end point (so that a
// line continued from there is not drawn twice), a copy or an exclusive-or
// pen, solid rectangles, single pixels, block copies within the picture and
// text on a solid background through the front end's font. Everything
// outside the picture is clipped.
//
// Thread safety: the window thread only, like the picture it draws on.
#pragma once

#include <string>

#include "monitor/FontDrawer.h"
#include "monitor/PixelBuffer.h"

namespace kestrel {

enum class TPenMode { pmCopy, pmXor };

class TCanvas {
 public:
  TCanvas() = default;

  void SetPicture(TPixelBuffer* picture) { picture_ = picture; }
  void SetFont(TFontDrawer* font) { font_ = font; }
  int Width() const { return picture_ == nullptr ? 0 : picture_->Width(); }
  int Height() const { return picture_ == nullptr ? 0 : picture_->Height(); }

  TColour pen_colour = RgbColour(0, 0, 0);
  TPenMode pen_mode = TPenMode::pmCopy;

  void MoveTo(int x, int y) {
    pen_x_ = x;
    pen_y_ = y;
  }
  // Draws from the pen position up to, not including, (x, y); the pen moves there.
  void LineTo(int x, int y);
  // Columns left..right-1, rows top..bottom-1.
  void FillRect(int left, int top, int right, int bottom, TColour colour);
  TColour Pixel(int x, int y) const;  // black outside the picture
  void SetPixel(int x, int y, TColour colour);
  // Copies the block at (src_left, top) of width × height to dst_left, same rows.
  void CopyColumns(int dst_left, int src_left, int top, int width, int height);

  // 0 without a font. GBK text.
  int TextWidth(const std::string& text) const;
  int TextHeight() const;
  // Text with its top-left at (x, y) on a solid cell of `background`.
  void TextOut(int x, int y, const std::string& text, TColour colour, TColour background);

 private:
  inline void Plot(int x, int y);

  TPixelBuffer* picture_ = nullptr;
  TFontDrawer* font_ = nullptr;
  int pen_x_ = 0;
  int pen_y_ = 0;
};

}  // namespace kestrel
