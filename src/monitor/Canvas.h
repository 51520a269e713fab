// Drawing on a picture the way the graph draws: a pen with a position, lines
// that stop one pixel short of their end point (so that a line continued from
// there is not drawn twice), a copy or an exclusive-or pen, solid rectangles,
// single pixels, block copies within the picture and text on a solid
// background. Everything outside the picture is clipped.
//
// Thread safety: the window thread only, like the picture it draws on.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <optional>

namespace kestrel {

// Colours as 0xFFRRGGBB, the way the picture stores its pixels.
constexpr QRgb RgbColour(int r, int g, int b) { return qRgb(r, g, b); }

enum class TPenMode { pmCopy, pmXor };

class TCanvas {
 public:
  TCanvas() = default;
  explicit TCanvas(QImage* picture) : picture_(picture) {}

  void SetPicture(QImage* picture) { picture_ = picture; }
  int Width() const { return picture_ == nullptr ? 0 : picture_->width(); }
  int Height() const { return picture_ == nullptr ? 0 : picture_->height(); }

  QRgb pen_colour = RgbColour(0, 0, 0);
  TPenMode pen_mode = TPenMode::pmCopy;

  void MoveTo(int x, int y) {
    pen_x_ = x;
    pen_y_ = y;
  }
  // Draws from the pen position up to, not including, (x, y); the pen moves there.
  void LineTo(int x, int y);
  // Columns left..right-1, rows top..bottom-1.
  void FillRect(int left, int top, int right, int bottom, QRgb colour);
  QRgb Pixel(int x, int y) const;  // black outside the picture
  void SetPixel(int x, int y, QRgb colour);
  // Copies the block at (src_left, top) of width × height to dst_left, same rows.
  void CopyColumns(int dst_left, int src_left, int top, int width, int height);

  void SetFont(const QFont& font);
  const QFont& Font() const { return font_; }
  int TextWidth(const QString& text) const;
  int TextHeight() const;
  // Text with its top-left at (x, y) on a solid cell of `background`.
  void TextOut(int x, int y, const QString& text, QRgb colour, QRgb background);

 private:
  // The picture's pixels, fetched once per drawing call: a per-pixel
  // scanLine() would check for sharing and detach at every pixel.
  struct TSurface {
    uchar* bits = nullptr;
    qsizetype bytes_per_line = 0;
    int width = 0;
    int height = 0;
  };
  TSurface Surface();
  inline void Plot(const TSurface& surface, int x, int y) const;

  QImage* picture_ = nullptr;
  int pen_x_ = 0;
  int pen_y_ = 0;
  QFont font_;
  std::optional<QFontMetrics> metrics_;
};

}  // namespace kestrel
