// A form with a panel holding an image, and a graph drawing on it with the
// monitor window's four series, for the graph's tests and benchmark.
#pragma once

#include <QApplication>
#include <QImage>
#include <memory>

#include "monitor/ImageControl.h"
#include "monitor/MonitorMapUnit.h"
#include "platform/Gbk.h"
#include "ui/Controls.h"

namespace kestrel::test {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kFuchsia = qRgb(255, 0, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGrid = qRgb(18, 105, 24);
constexpr QRgb kAxis = qRgb(255, 255, 0);
constexpr QRgb kLabel = qRgb(255, 255, 128);
constexpr QRgb kCrossHair = qRgb(255, 128, 64);

// A time stamp of a day at hh:mm:ss.
inline TDateTime At(int seconds_of_day) { return 45000.0 + seconds_of_day / 86400.0; }

class GraphHarness {
 public:
  GraphHarness(int width, int height, bool show = true) {
    panel = new TPanel(&form);
    image = new TImage(panel);
    SetAlign(panel, TAlign::alClient);
    SetAlign(image, TAlign::alClient);
    map = std::make_unique<TMonitorMap>(nullptr);
    map->SetImage(image);
    map->AddSeries(kWhite, GBK("请求发送"));
    map->AddSeries(kYellow, GBK("应答发送"));
    map->AddSeries(kBlue, GBK("未处理请求"));
    map->AddSeries(kFuchsia, GBK("未处理应答"));
    form.resize(width, height);
    if (show) Show();
  }

  void Show() {
    form.show();
    QApplication::processEvents();
  }

  // One second: value v for series 0 (and 0 for the others), then Advance.
  void Second(double v) {
    map->AddValue(0, v);
    map->Advance(At(36000 + seconds_++));
  }

  const QImage& Picture() const { return image->Picture(); }
  QRgb Pixel(int x, int y) const { return Picture().pixel(x, y) | 0xFF000000u; }
  int Width() const { return Picture().width(); }
  int Height() const { return Picture().height(); }
  int Count(QRgb colour) const {
    int n = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) n += Pixel(x, y) == colour ? 1 : 0;
    return n;
  }

  TForm form;
  TPanel* panel;
  TImage* image;
  std::unique_ptr<TMonitorMap> map;

 private:
  int seconds_ = 0;
};

}  // namespace kestrel::test
