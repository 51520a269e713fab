// The monitor window: its layout, the grid fed by AddStat from several
// threads through the timers, the graph's four series, the layout switch and
// the process-wide window.
#include "monitor/MonitorWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStatusBar>
#include <thread>
#include <vector>

#include "monitor/F_KSTLMonitor.h"
#include "monitor/ImageControl.h"
#include "monitor/MonitorMapUnit.h"
#include "monitor/StringGrid.h"
#include "platform/Gbk.h"
#include "ui/GbkQt.h"

namespace kestrel {
namespace {

// Runs the Qt monitor window as a whole, from AddStat to the cells of the grid and the slots of
// the graph. Reports may come from other threads; Timer2Timer folds them into the grid and
// Timer1Timer closes a second of the graph. The tests that check numbers call both handlers
// directly, after the workers have been joined, so the results do not depend on timing. GridRow
// and NewestValue read the two ends of that path.
std::vector<std::string> GridRow(const TfrmKSTLMonitor& form, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < form.StringGrid1()->ColCount(); ++c)
    cells.push_back(form.StringGrid1()->Cell(c, row));
  return cells;
}

// The value series `series` got for the newest closed second.
double NewestValue(const TMonitorMap& map, int series) {
  // The current slot is still open, so the newest closed one lies just before it. Adding
  // kMonitorSlots - 1 before the modulo avoids -1: slot 0 leads to the last slot of the ring.
  const int slot = (map.CurrentSlot() + kMonitorSlots - 1) % kMonitorSlots;
  return map.Series(series).Values[static_cast<std::size_t>(slot)];
}

TEST(MonitorWindow, LayoutTitlesAndSeriesOfANewWindow) {
  TfrmKSTLMonitor form;
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.size(), QSize(407, 405));
  EXPECT_EQ(form.Panel1()->geometry(), QRect(0, 0, 407, 178));
  // The panel's 407 by 178 less 12 in both directions gives an image of 395 by 166.
  EXPECT_EQ(form.Image1()->geometry().size(), QSize(407 - 10 - 2, 178 - 10 - 2));
  EXPECT_EQ(QSize(form.Image1()->Picture().Width(), form.Image1()->Picture().Height()),
            form.Image1()->size());
  EXPECT_EQ(form.StringGrid1()->geometry().top(), 178);
  // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge where
  // the next widget begins.
  EXPECT_EQ(form.StringGrid1()->geometry().bottom() + 1, form.StatusBar1()->geometry().top());
  EXPECT_EQ(form.Timer1()->interval(), 1000);
  EXPECT_EQ(form.Timer2()->interval(), 300);
  EXPECT_TRUE(form.Timer1()->isActive());
  EXPECT_TRUE(form.Timer2()->isActive());
  EXPECT_EQ(form.GetMonitorText(), "");
  EXPECT_EQ(form.StringGrid1()->ColWidth(0), 60);

  // Before any request: the title row and one empty row, no total.
  EXPECT_EQ(form.StringGrid1()->RowCount(), 2);
  const std::vector<std::string> titles = {GBK("营业部号"), GBK("请求总数"), GBK("已处理请求数"),
                                           GBK("应答总数"), GBK("请求错误")};
  EXPECT_EQ(GridRow(form, 0), titles);
  for (int c = 0; c < 5; ++c) {
    EXPECT_GE(form.StringGrid1()->ColWidth(c),
              form.StringGrid1()->horizontalHeader()->sectionSizeHint(c))
        << "the title of column " << c << " is cut";
  }
  EXPECT_EQ(GridRow(form, 1), std::vector<std::string>(5, ""));

  const TMonitorMap& map = *form.Map();
  ASSERT_EQ(map.Count(), 4);
  const std::pair<TColour, std::string> series[] = {{RgbColour(255, 255, 255), GBK("请求发送")},
                                                    {RgbColour(255, 255, 0), GBK("应答发送")},
                                                    {RgbColour(0, 0, 255), GBK("未处理请求")},
                                                    {RgbColour(255, 0, 255), GBK("未处理应答")}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(map.Series(i).Colour, series[i].first);
    EXPECT_EQ(map.Series(i).Caption, series[i].second);
  }
  const std::string help = map.HelpText();
  EXPECT_EQ(help, TfrmKSTLMonitor::HelpText());
  // Twelve line feeds separate thirteen lines.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 12);
  // rfind from position 0 can match at the start alone, so this tests for a leading indent of four
  // spaces.
  EXPECT_EQ(help.rfind("    ", 0), 0u);
  EXPECT_NE(help.find("\r\n" + GBK("绿线：")), std::string::npos);
}

TEST(MonitorWindow, StatisticsFromSeveralThreadsReachTheGridAndTheGraph) {
  TfrmKSTLMonitor form;
  form.show();
  QApplication::processEvents();
  // With both timers stopped, the direct calls below are what folds events and closes seconds. A
  // tick in between could take the counts into an earlier slot.
  form.Timer1()->stop();
  form.Timer2()->stop();

  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&form, t] {
      // Two threads for each branch with 50 rounds make 100 requests per branch and 200 in total.
      const std::string branch = t < 2 ? "9" : "10";
      for (int i = 0; i < 50; ++i) {
        form.AddStat(branch, 0, 1, 0);
        form.AddStat(branch, 1, 1, 2);
        if (t == 0 && i == 0) {
          form.AddStat(branch, 3, 1, 0);  // one answer reports an error
        } else {
          form.AddStat(branch, 2, 1, 3);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  // A queue length belongs to no branch: it adds no row to the grid and shows up in series 2 of
  // the graph.
  form.AddStat("", 0, 7, 4);

  form.Timer2Timer();
  EXPECT_TRUE(form.Timer2()->isActive()) << "re-enabled after every run";
  using Cells = std::vector<std::string>;
  // The titles, two branches and the total.
  EXPECT_EQ(form.StringGrid1()->RowCount(), 4);
  EXPECT_EQ(GridRow(form, 1), (Cells{"10", "100", "100", "100", "0"}));
  EXPECT_EQ(GridRow(form, 2), (Cells{"9", "100", "100", "99", "1"}));
  EXPECT_EQ(GridRow(form, 3), (Cells{GBK("合计"), "200", "200", "199", "1"}));

  form.Timer1Timer();
  const TMonitorMap& map = *form.Map();
  EXPECT_EQ(NewestValue(map, 0), 200);
  EXPECT_EQ(NewestValue(map, 1), 199) << "the error answer is not plotted as sent";
  EXPECT_EQ(NewestValue(map, 2), 7);
  EXPECT_EQ(NewestValue(map, 3), 0);
  form.Timer1Timer();
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(NewestValue(map, s), 0) << "a quiet second plots 0, series " << s;
}

TEST(MonitorWindow, DoubleClickSwitchesBetweenFullGraphAndSplitLayout) {
  TfrmKSTLMonitor form;
  form.show();
  QApplication::processEvents();
  // A height of 500 makes the split easy to check further down: the panel gets half of it, 250.
  form.resize(407, 500);
  QApplication::processEvents();
  // Goes through the image's own event, which shows that the window has connected it. The way back
  // calls the handler directly.
  form.Image1()->OnDblClick();
  EXPECT_TRUE(form.StringGrid1()->isHidden());
  EXPECT_EQ(form.Panel1()->geometry().top(), 0);
  EXPECT_EQ(form.Panel1()->geometry().bottom() + 1, form.StatusBar1()->geometry().top());
  EXPECT_EQ(QSize(form.Image1()->Picture().Width(), form.Image1()->Picture().Height()),
            form.Image1()->size());

  form.Image1DblClick();
  EXPECT_FALSE(form.StringGrid1()->isHidden());
  EXPECT_EQ(form.Panel1()->height(), 250);
  EXPECT_EQ(form.StringGrid1()->geometry().top(), 250);
  EXPECT_EQ(QSize(form.Image1()->Picture().Width(), form.Image1()->Picture().Height()),
            form.Image1()->size());
}

TEST(MonitorWindow, OneWindowPerProcessForTheTask) {
  // Needs a process without a monitor window. The forms of the other tests are locals and are
  // destroyed with their test.
  ASSERT_EQ(TfrmKSTLMonitor::Instance(), nullptr);
  std::vector<std::pair<int, std::string>> host_log;
  const TMonitorWindowLink first = OpenMonitorWindow(
      [&](int level, const std::string& text) { host_log.emplace_back(level, text); });
  ASSERT_NE(first.window, nullptr);
  // The link carries the window untyped, so it is taken back as a QWidget first, and dynamic_cast
  // then checks that it is the monitor form.
  auto* form = dynamic_cast<TfrmKSTLMonitor*>(static_cast<QWidget*>(first.window));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form, TfrmKSTLMonitor::Instance());
  EXPECT_EQ(form->Caption(), GBK("鹰隼监控窗口"));
  EXPECT_EQ(first.stats.get(), &form->Stats());

  // A second open returns the existing window, and the caption set through this link changes the
  // one form.
  const TMonitorWindowLink second = OpenMonitorWindow(nullptr);
  EXPECT_EQ(second.window, first.window);
  SetMonitorCaption(second.window, GBK("任务"));
  EXPECT_EQ(form->Caption(), GBK("任务"));

  // The statistics outlive the window for a task still reporting.
  const std::shared_ptr<TMonitorStats> stats = first.stats;
  // Deleting the form must also clear Instance(), or the next open would be handed a dangling
  // pointer.
  delete form;
  EXPECT_EQ(TfrmKSTLMonitor::Instance(), nullptr);
  stats->AddStat("1", 0, 1, 0);
  EXPECT_EQ(stats->QueuedEvents(), 1);
  // The sink stays silent through opening, renaming and deleting, and through a report made after
  // the window is gone.
  EXPECT_TRUE(host_log.empty());
}

TEST(MonitorWindow, RendersOffscreenWithChineseCaptions) {
  TfrmKSTLMonitor form;
  form.SetCaption(GBK("鹰隼监控窗口"));
  form.show();
  QApplication::processEvents();
  form.AddStat("12", 0, 3, 0);
  form.Timer2Timer();
  // Thirty closed seconds with values from 0 to 6 give the graph a curve to draw.
  for (int i = 0; i < 30; ++i) {
    form.AddStat("12", 1, i % 7, 2);
    form.Timer1Timer();
  }
  const QImage shot = form.grab().toImage();
  // The grab is in device pixels and the form's size in logical ones, so the ratio is needed to
  // compare them.
  EXPECT_EQ(shot.size(), form.size() * shot.devicePixelRatio());
  if (const char* out = std::getenv("KESTREL_MONITOR_SCREENSHOT"))
    shot.save(QString::fromLocal8Bit(out));
  // The grid's titles are drawn: the header area holds dark text pixels.
  const QRect header =
      form.StringGrid1()->geometry().adjusted(0, 0, 0, -(form.StringGrid1()->height() - 24));
  // The rectangle keeps the top 24 rows of the grid, because its bottom edge is pulled up by the
  // height less 24. A grey value below 96 of 255 counts as dark. Widget coordinates are used as
  // image coordinates, which fits a device pixel ratio of 1.
  int dark = 0;
  for (int y = header.top(); y <= header.bottom(); ++y) {
    for (int x = header.left(); x <= header.right(); ++x)
      dark += qGray(shot.pixel(x, y)) < 96 ? 1 : 0;
  }
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace kestrel
