// The monitor window's cases that both front ends must answer alike, run
// against the build's own (the Qt window on Linux, the Win32 window under
// Wine) through MonitorWindowDriver.h: the layout and titles of a new
// window, statistics from several threads folded into the grid and the
// graph, and the double click between the full graph and the split layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "monitor/MonitorWindowDriver.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::TMonitorWindowDriver;
using TPart = TMonitorWindowDriver::TPart;
using Cells = std::vector<std::string>;

Cells GridRow(const TMonitorWindowDriver& form, int row) {
  Cells cells;
  for (int c = 0; c < 5; ++c) cells.push_back(form.Cell(c, row));
  return cells;
}

// The value series `series` got for the newest closed second.
double NewestValue(const TMonitorMap& map, int series) {
  const int slot = (map.CurrentSlot() + kMonitorSlots - 1) % kMonitorSlots;
  return map.Series(series).Values[static_cast<std::size_t>(slot)];
}

// The graph's control and its picture have one size.
void ExpectPictureFillsTheImage(const TMonitorWindowDriver& form) {
  EXPECT_EQ(form.PictureSize().Width, form.ImageSize().Width);
  EXPECT_EQ(form.PictureSize().Height, form.ImageSize().Height);
}

TEST(MonitorWindowSuite, LayoutTitlesAndSeriesOfANewWindow) {
  auto form = test::MakeMonitorWindowDriver();
  EXPECT_EQ(form->Place(TPart::Form).Width, 407);
  EXPECT_EQ(form->Place(TPart::Form).Height, 405);
  const test::TPlace client = form->Place(TPart::Client);
  const test::TPlace panel1 = form->Place(TPart::Panel1);
  EXPECT_EQ(panel1.Left, client.Left);
  EXPECT_EQ(panel1.Top, client.Top);
  EXPECT_EQ(panel1.Width, client.Width);
  EXPECT_EQ(panel1.Height, 178);
  EXPECT_EQ(form->Place(TPart::Grid).Top, panel1.Bottom());
  EXPECT_EQ(form->Place(TPart::Grid).Bottom(), form->Place(TPart::StatusBar).Top);
  ExpectPictureFillsTheImage(*form);

  // Before any request: the title row and one empty row, no total.
  EXPECT_EQ(form->RowCount(), 2);
  EXPECT_EQ(GridRow(*form, 0), (Cells{GBK("营业部号"), GBK("请求总数"), GBK("已处理请求数"),
                                      GBK("应答总数"), GBK("请求错误")}));
  EXPECT_EQ(GridRow(*form, 1), Cells(5, ""));
  EXPECT_EQ(form->ColWidth(0), 60);
  for (int c = 0; c < 5; ++c) {
    EXPECT_GE(form->ColWidth(c), form->TitleWidth(c)) << "the title of column " << c << " is cut";
  }

  const TMonitorMap& map = form->Map();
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
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 12);
  EXPECT_EQ(help.rfind("    ", 0), 0u);
  EXPECT_NE(help.find("\r\n" + GBK("绿线：")), std::string::npos);
}

TEST(MonitorWindowSuite, StatisticsFromSeveralThreadsReachTheGridAndTheGraph) {
  auto form = test::MakeMonitorWindowDriver();
  form->StopTimers();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&form, t] {
      const std::string branch = t < 2 ? "9" : "10";
      for (int i = 0; i < 50; ++i) {
        form->AddStat(branch, 0, 1, 0);
        form->AddStat(branch, 1, 1, 2);
        if (t == 0 && i == 0) {
          form->AddStat(branch, 3, 1, 0);  // one answer reports an error
        } else {
          form->AddStat(branch, 2, 1, 3);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  form->AddStat("", 0, 7, 4);

  form->Timer2Timer();
  EXPECT_EQ(form->RowCount(), 4);
  EXPECT_EQ(GridRow(*form, 1), (Cells{"10", "100", "100", "100", "0"}));
  EXPECT_EQ(GridRow(*form, 2), (Cells{"9", "100", "100", "99", "1"}));
  EXPECT_EQ(GridRow(*form, 3), (Cells{GBK("合计"), "200", "200", "199", "1"}));

  form->Timer1Timer();
  const TMonitorMap& map = form->Map();
  EXPECT_EQ(NewestValue(map, 0), 200);
  EXPECT_EQ(NewestValue(map, 1), 199) << "the error answer is not plotted as sent";
  EXPECT_EQ(NewestValue(map, 2), 7);
  EXPECT_EQ(NewestValue(map, 3), 0);
  form->Timer1Timer();
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(NewestValue(map, s), 0) << "a quiet second plots 0, series " << s;
  }
}

TEST(MonitorWindowSuite, DoubleClickSwitchesBetweenFullGraphAndSplitLayout) {
  auto form = test::MakeMonitorWindowDriver();
  form->Resize(407, 500);
  form->DoubleClickGraph();
  EXPECT_FALSE(form->GridVisible());
  EXPECT_EQ(form->Place(TPart::Panel1).Top, form->Place(TPart::Client).Top);
  EXPECT_EQ(form->Place(TPart::Panel1).Bottom(), form->Place(TPart::StatusBar).Top);
  ExpectPictureFillsTheImage(*form);

  form->Image1DblClick();
  EXPECT_TRUE(form->GridVisible());
  EXPECT_EQ(form->Place(TPart::Panel1).Height, 250) << "half the window's height";
  EXPECT_EQ(form->Place(TPart::Grid).Top, form->Place(TPart::Panel1).Bottom());
  ExpectPictureFillsTheImage(*form);
}

}  // namespace
}  // namespace kestrel
