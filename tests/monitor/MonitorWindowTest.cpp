// The Qt monitor window's own cases: the graph inside its panel's borders,
// the timers, the process-wide window and an offscreen picture. The cases
// both front ends share are in MonitorWindowSuite.cpp.
#include "monitor/MonitorWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <vector>

#include "monitor/F_KSTLMonitor.h"
#include "monitor/ImageControl.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/StringGrid.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// Checks the Qt form through its own widgets and QTimer objects, without the driver. The handlers
// are mostly called by hand, so a case need not wait for a timer. Three cases keep their form on
// the stack; the one for the process-wide window gets it from OpenMonitorWindow, needs Instance()
// to be null at its start and deletes the form itself.
TEST(MonitorWindow, TheGraphInsidePanel1sBordersAndTheTimersOfANewWindow) {
  TfrmKSTLMonitor form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.Image1()->geometry().size(), QSize(407 - 10 - 2, 178 - 10 - 2));
  EXPECT_EQ(form.Timer1()->interval(), 1000);
  EXPECT_EQ(form.Timer2()->interval(), 300);
  EXPECT_TRUE(form.Timer1()->isActive());
  EXPECT_TRUE(form.Timer2()->isActive());
  EXPECT_EQ(form.GetMonitorText(), "");
}

TEST(MonitorWindow, TheFoldingTimerRunsAgainAfterEveryRun) {
  TfrmKSTLMonitor form;
  // With the timer stopped first, only the calls below can have made it active again.
  form.Timer2()->stop();
  form.AddStat("9", 0, 1, 0);
  form.Timer2Timer();
  EXPECT_TRUE(form.Timer2()->isActive());
  EXPECT_EQ(form.StringGrid1()->Cell(0, 1), "9");
}

TEST(MonitorWindow, OneWindowPerProcessForTheTask) {
  // An instance left over would be reused by OpenMonitorWindow, and the checks of a new window's
  // caption would then be about the old one.
  ASSERT_EQ(TfrmKSTLMonitor::Instance(), nullptr);
  std::vector<std::pair<int, std::string>> host_log;
  const TMonitorWindowLink first = OpenMonitorWindow(
      [&](int level, const std::string& text) { host_log.emplace_back(level, text); });
  ASSERT_NE(first.window, nullptr);
  // The dynamic_cast checks the widget's real type and gives null for any other widget.
  auto* form = dynamic_cast<TfrmKSTLMonitor*>(static_cast<QWidget*>(first.window));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form, TfrmKSTLMonitor::Instance());
  EXPECT_EQ(form->Caption(), GBK("鹰隼监控窗口"));
  EXPECT_EQ(first.stats.get(), &form->Stats());

  const TMonitorWindowLink second = OpenMonitorWindow(nullptr);
  EXPECT_EQ(second.window, first.window);
  SetMonitorCaption(second.window, GBK("任务"));
  EXPECT_EQ(form->Caption(), GBK("任务"));

  // The statistics outlive the window for a task still reporting.
  const std::shared_ptr<TMonitorStats> stats = first.stats;
  // From here on form and both window pointers dangle; only the statistics may be used. With no
  // window to fold it, the event added below stays queued and is counted as 1.
  delete form;
  EXPECT_EQ(TfrmKSTLMonitor::Instance(), nullptr);
  stats->AddStat("1", 0, 1, 0);
  EXPECT_EQ(stats->QueuedEvents(), 1);
  EXPECT_TRUE(host_log.empty());
}

TEST(MonitorWindow, RendersOffscreenWithChineseCaptions) {
  TfrmKSTLMonitor form;
  form.SetCaption(GBK("鹰隼监控窗口"));
  form.show();
  QApplication::processEvents();
  form.AddStat("12", 0, 3, 0);
  form.Timer2Timer();
  // Each round closes one second of the graph, with amounts running 0 to 6 and starting over, so
  // the picture shows a moving line.
  for (int i = 0; i < 30; ++i) {
    form.AddStat("12", 1, i % 7, 2);
    form.Timer1Timer();
  }
  const QImage shot = form.grab().toImage();
  // grab() renders in device pixels, so the form's size is scaled by the ratio before comparing.
  EXPECT_EQ(shot.size(), form.size() * shot.devicePixelRatio());
  if (const char* out = std::getenv("KESTREL_MONITOR_SCREENSHOT"))
    shot.save(QString::fromLocal8Bit(out));
  // The grid's titles are drawn: the header area holds dark text pixels.
  const QRect header =
      form.StringGrid1()->geometry().adjusted(0, 0, 0, -(form.StringGrid1()->height() - 24));
  int dark = 0;
  // bottom() and right() are inclusive, hence <=: a header 24 high with its top at 178 ends at row
  // 201.
  for (int y = header.top(); y <= header.bottom(); ++y) {
    for (int x = header.left(); x <= header.right(); ++x)
      dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
  }
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace kestrel
