// The graph on an image of the tests' own, with a fixed pixel font, so that
// every build draws the same pixels; the monitor window's four series.
#pragma once

#include <memory>
#include <string>

#include "monitor/MonitorMapUnit.h"
#include "platform/Gbk.h"

namespace kestrel::test {

constexpr TColour kBlack = RgbColour(0, 0, 0);
constexpr TColour kWhite = RgbColour(255, 255, 255);
constexpr TColour kYellow = RgbColour(255, 255, 0);
constexpr TColour kBlue = RgbColour(0, 0, 255);
constexpr TColour kFuchsia = RgbColour(255, 0, 255);
constexpr TColour kRed = RgbColour(255, 0, 0);
constexpr TColour kGrid = RgbColour(18, 105, 24);
constexpr TColour kAxis = RgbColour(255, 255, 0);
constexpr TColour kLabel = RgbColour(255, 255, 128);
constexpr TColour kCrossHair = RgbColour(255, 128, 64);

// A time stamp of a day at hh:mm:ss.
inline TDateTime At(int seconds_of_day) { return 45000.0 + seconds_of_day / 86400.0; }

// Every byte a 5 × 8 pattern of its own bits in a cell 6 wide and 10 high.
class TTestFont : public TFontDrawer {
 public:
  static constexpr int kAdvance = 6;
  static constexpr int kHeight = 10;
  int TextWidth(const std::string& text) const override {
    return kAdvance * static_cast<int>(text.size());
  }
  int TextHeight() const override { return kHeight; }
  void DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                  TColour colour) override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned byte = static_cast<unsigned char>(text[i]);
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (((byte * 131u + static_cast<unsigned>(row * 5 + col) * 7u) >> 3) & 1u)
            picture.SetPixel(x + kAdvance * static_cast<int>(i) + col, y + 1 + row, colour);
        }
      }
    }
  }
};

class TTestImage : public TMonitorImage {
 public:
  int ImageWidth() const override { return width; }
  int ImageHeight() const override { return height; }
  TPixelBuffer& Picture() override { return picture; }
  TFontDrawer& Font() override { return font; }
  bool OwnerHidden() const override { return hidden; }
  void Invalidate() override { ++invalidations; }
  void MenuChanged() override { ++menu_changes; }

  int width = 0;
  int height = 0;
  bool hidden = false;
  int invalidations = 0;
  int menu_changes = 0;
  TPixelBuffer picture;
  TTestFont font;
};

class GraphHarness {
 public:
  // Laid out (the first resize) unless hidden.
  GraphHarness(int width, int height, bool show = true) : map(std::make_unique<TMonitorMap>()) {
    image.width = width;
    image.height = height;
    image.hidden = true;
    map->SetImage(&image);
    map->AddSeries(kWhite, GBK("请求发送"));
    map->AddSeries(kYellow, GBK("应答发送"));
    map->AddSeries(kBlue, GBK("未处理请求"));
    map->AddSeries(kFuchsia, GBK("未处理应答"));
    if (show) Show();
  }

  // The owning window shows; its first showing lays the image out.
  void Show() {
    image.hidden = false;
    if (image.picture.Empty()) map->ParentResize();
  }
  void Hide() { image.hidden = true; }

  // One second: value v for series 0 (and 0 for the others), then Advance.
  void Second(double v) {
    map->AddValue(0, v);
    map->Advance(At(36000 + seconds_++));
  }

  const TPixelBuffer& Picture() const { return image.picture; }
  TColour Pixel(int x, int y) const { return Picture().Pixel(x, y); }
  int Width() const { return Picture().Width(); }
  int Height() const { return Picture().Height(); }
  int Count(TColour colour) const {
    int n = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) n += Pixel(x, y) == colour ? 1 : 0;
    return n;
  }
  // The checked state of the menu item with `tag` ("精确测量"'s radio items included).
  bool Checked(int tag) const {
    for (const TMenuEntry& e : map->MenuEntries()) {
      if (e.Tag == tag) return e.Checked;
      for (const TMenuEntry& inner : e.Items)
        if (inner.Tag == tag) return inner.Checked;
    }
    return false;
  }
  std::string Caption(int tag) const {
    for (const TMenuEntry& e : map->MenuEntries())
      if (e.Tag == tag) return e.Caption;
    return {};
  }

  TTestImage image;
  std::unique_ptr<TMonitorMap> map;

 private:
  int seconds_ = 0;
};

}  // namespace kestrel::test
