// The graph's Qt front end, offscreen: the picture shown as the widget's
// pixels, labels in Qt's font, the hooked resize handler, hiding, the menu
// as QActions that follow the graph's state, and the help window.
#include "monitor/MonitorMapView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>

#include "monitor/ImageControl.h"
#include "monitor/MonitorHelpForm.h"
#include "platform/Gbk.h"
#include "ui/Controls.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// Must equal the colour the graph writes its axis labels in; with another value the label pixel
// count below would stay at zero.
constexpr TColour kLabel = RgbColour(255, 255, 128);

// A form with a panel holding an image, and the graph's Qt front end on it.
struct QtGraph {
  // Builds the form without showing it, so a test can feed samples before the first layout. The
  // image is set before the series are added, because AddSeries throws when the map has no image.
  QtGraph(int width, int height) {
    panel = new TPanel(&form);
    image = new TImage(panel);
    SetAlign(panel, TAlign::alClient);
    SetAlign(image, TAlign::alClient);
    // Installed before the view receives the image, so there is already a handler for the view's
    // hook to keep calling.
    panel->OnResize = [this] { ++previous_resizes; };
    view = std::make_unique<TMonitorMapView>(nullptr);
    view->SetImage(image);
    view->Map().AddSeries(RgbColour(255, 255, 255), GBK("请求发送"));
    view->Map().AddSeries(RgbColour(255, 255, 0), GBK("应答发送"));
    form.resize(width, height);
  }
  // Handling the pending events here lets the layout and its resize handlers run before a test
  // looks at the picture.
  void Show() {
    form.show();
    QApplication::processEvents();
  }
  // Gives series 0 its value, then closes the second with a stamp counted from midnight of day
  // 45000: the third call passes 45000 + 2/86400, which is 00:00:02.
  void Second(double v) {
    view->Map().AddValue(0, v);
    view->Map().Advance(45000.0 + (seconds++) / 86400.0);
  }

  TForm form;
  TPanel* panel;
  TImage* image;
  // Declared after the form, so it is destroyed first, while the panel and image it refers to
  // still exist.
  std::unique_ptr<TMonitorMapView> view;
  int previous_resizes = 0;
  int seconds = 0;
};

// 25,632 a second is labelled "25632", not "5632" cut at the picture's edge.
TEST(MonitorMapView, FiveDigitAxisLabelsFitLeftOfTheAxis) {
  TQtFontDrawer font;
  EXPECT_LE(font.TextWidth("25632"), kAxisLabelRoom);
  EXPECT_LE(font.TextWidth(kWidestAxisLabel), kAxisLabelRoom);
  EXPECT_GE(font.TextHeight(), 8) << "still readable";
}

TEST(MonitorMapView, ShowsThePictureAndFollowsTheParentsSize) {
  // Recorded before the form shows; the maximum of 50 checked after Show can only come from this
  // stored sample.
  QtGraph g(300, 120);
  g.Second(50);
  EXPECT_TRUE(g.image->Picture().Empty()) << "nothing drawn before the first layout";
  g.Show();
  ASSERT_EQ(g.image->Picture().Width(), 300);
  ASSERT_EQ(g.image->Picture().Height(), 120);
  EXPECT_GE(g.previous_resizes, 1) << "the hooked panel's own handler still runs";
  EXPECT_EQ(g.view->Map().MaxValue(), 50.0);
  // Values 0 to 6 stay below the 50, which is still in view 20 samples back, so the scale does not
  // change.
  for (int i = 0; i < 20; ++i) g.Second(i % 7);

  // Grabbing paints the widget itself, so the loop compares what is displayed with the buffer. The
  // alpha byte is forced to opaque to match the buffer's pixels.
  const QImage shown = g.image->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), QSize(300, 120));
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 300; ++x)
      ASSERT_EQ(shown.pixel(x, y) | 0xFF000000u, g.image->Picture().Pixel(x, y)) << x << "," << y;
  }
  // The axis labels in Qt's font, in the label colour, left of the axis.
  int label_pixels = 0;
  // Counts pixels instead of comparing shapes, since glyphs depend on the installed font. Stopping
  // at column 29 keeps to the label area.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 30; ++x) label_pixels += g.image->Picture().Pixel(x, y) == kLabel ? 1 : 0;
  EXPECT_GT(label_pixels, 20);

  g.form.resize(260, 100);
  QApplication::processEvents();
  EXPECT_EQ(g.image->Picture().Width(), 260);
  EXPECT_EQ(g.image->Picture().Height(), 100);
}

TEST(MonitorMapView, RecordsWhileTheFormIsHiddenAndRedrawsWhenShown) {
  QtGraph g(300, 120);
  g.Show();
  g.Second(0);
  g.form.hide();
  // A copy taken after hiding, to show that the five hidden seconds leave the picture untouched.
  const TPixelBuffer before = g.image->Picture();
  for (int i = 0; i < 5; ++i) g.Second(10);
  EXPECT_EQ(g.image->Picture(), before);
  g.Show();
  g.Second(0);
  EXPECT_NE(g.image->Picture(), before);
  // One second before hiding, five hidden and one after: 1 + 5 + 1 = 7, so hidden seconds take
  // slots too.
  EXPECT_EQ(g.view->Map().CurrentSlot(), 7);
}

TEST(MonitorMapView, MenuActionsFollowTheGraph) {
  QtGraph g(300, 120);
  g.Show();
  std::vector<std::string> items;
  // Lists the top level only, each action's data holding its tag; the series items are missing
  // here because they sit in a submenu.
  for (QAction* a : g.view->PopupMenu()->actions()) {
    items.push_back(a->isSeparator()
                        ? "-"
                        : GbkFromQString(a->text()) + "=" + std::to_string(a->data().toInt()));
  }
  EXPECT_EQ(items, (std::vector<std::string>{GBK("图像另存为...=1"), GBK("数据另存为...=2"),
                                             GBK("查看数据...=6"), "-", GBK("模糊测量=3"),
                                             GBK("精确测量=4"), "-", GBK("锁定测量线=5"), "-",
                                             GBK("使用帮助=95")}));
  // Both pointers are used again after the triggers below, so the view has to update its actions
  // in place; recreating them would leave these dangling.
  QAction* first = g.view->MenuItem(TMonitorMap::kTagFirstSeries);
  QAction* second = g.view->MenuItem(TMonitorMap::kTagFirstSeries + 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GbkFromQString(second->text()), GBK("应答发送"));
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(first->icon().isNull());

  g.view->MenuItem(TMonitorMap::kTagCrossHair)->trigger();
  EXPECT_FALSE(g.view->Map().PreciseMode());
  EXPECT_TRUE(g.view->MenuItem(TMonitorMap::kTagCrossHair)->isChecked());
  EXPECT_FALSE(g.view->MenuItem(TMonitorMap::kTagPrecise)->isChecked());
  // Picking a series does two things: it selects that series and leaves the cross-hair for precise
  // mode.
  second->trigger();
  EXPECT_EQ(g.view->Map().SelectedSeries(), 1);
  EXPECT_TRUE(second->isChecked());
  EXPECT_FALSE(first->isChecked());
  EXPECT_TRUE(g.view->MenuItem(TMonitorMap::kTagPrecise)->isChecked());
  g.view->MenuItem(TMonitorMap::kTagLock)->trigger();
  EXPECT_EQ(GbkFromQString(g.view->MenuItem(TMonitorMap::kTagLock)->text()), GBK("解除锁定"));
}

TEST(MonitorMapView, HelpWindow) {
  // No image is set, as the help window works without one.
  TMonitorMapView view(nullptr);
  TMonitorHelpForm* help = view.HelpWindow();
  EXPECT_FALSE(help->isVisible());
  const std::string text = GBK("    第一行") + "\r\n" + GBK("第二行");
  view.Map().SetHelpText(text);
  view.MenuItem(TMonitorMap::kTagHelp)->trigger();
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->Text(), text);
  EXPECT_EQ(help->size(), QSize(450, 460));
  EXPECT_EQ(GbkFromQString(help->windowTitle()), GBK("监控图形使用帮助"));
  EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
  // The button keeps 10 pixels from the right edge: 450 - 10 - 75 puts its left side at 365.
  EXPECT_EQ(help->CloseButton()->geometry(), QRect(450 - 10 - 75, 3, 75, 25));
  help->CloseButton()->click();
  EXPECT_FALSE(help->isVisible());
  // A fresh form, never given a text, shows the default message.
  EXPECT_EQ(TMonitorHelpForm().Text(), GBK("当前无帮助信息。"));
}

}  // namespace
}  // namespace kestrel
