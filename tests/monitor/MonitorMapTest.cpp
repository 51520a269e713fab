// The throughput graph: scale, axis, scrolling, the ring of samples, the
// measurement marks, hiding, the menu's exports.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

#include <QPushButton>

#include "monitor/GraphHarness.h"
#include "monitor/MonitorHelpForm.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "ui/GbkQt.h"

namespace kestrel::test {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 180;

// The row a value is drawn at under `max_value`, computed independently.
int ExpectedRow(const TMonitorMap& map, int height, double v, double max_value) {
  const double scale = 15.0 * map.Divisions() / max_value;
  return height - 15 - static_cast<int>(std::lround(v * scale));
}

// The column of the sample `back` seconds before the newest.
int SampleColumn(int back) { return kWidth - 1 - 2 * back; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
  return lines;
}

// True when p is the cross-hair drawn in exclusive-or over black or a grid line.
bool IsCrossHair(QRgb p) {
  const QRgb under = ((p ^ kCrossHair) & 0x00FFFFFFu) | 0xFF000000u;
  return under == qRgb(0, 0, 0) || under == kGrid;
}

// Compares the plot area of two pictures where a full redraw and the
// incremental seconds draw alike (not the newest column, not the left edge).
void ExpectSamePlot(const QImage& a, const QImage& b) {
  for (int y = 0; y < kHeight - 15; ++y) {
    for (int x = 37; x < kWidth - 1; ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
  }
}

TEST(MonitorMapScale, StaysAtTwentyThenRaisesAtOnceAndFallsBackAsTheMaximumScrollsOut) {
  GraphHarness h(kWidth, kHeight);
  ASSERT_EQ(h.Width(), kWidth);
  ASSERT_EQ(h.Height(), kHeight);
  ASSERT_LE(h.map->Divisions(), 20);
  h.Second(20);
  for (int i = 0; i < 10; ++i) h.Second(10);
  EXPECT_EQ(h.map->MaxValue(), 20.0);
  EXPECT_EQ(h.Pixel(SampleColumn(3), ExpectedRow(*h.map, kHeight, 10, 20)), kWhite);

  h.Second(35);
  EXPECT_EQ(h.map->MaxValue(), 35.0);
  // A full redraw: the earlier samples now stand at their rows under the new scale.
  EXPECT_EQ(h.Pixel(SampleColumn(3), ExpectedRow(*h.map, kHeight, 10, 35)), kWhite);
  EXPECT_NE(h.Pixel(SampleColumn(3), ExpectedRow(*h.map, kHeight, 10, 20)), kWhite);
  const std::vector<TAxisLabel> labels = h.map->AxisLabels();
  EXPECT_EQ(labels.back().Text, "35");

  // The 35 is followed by a 30; both scroll out after 184 samples.
  h.Second(30);
  for (int back = 3; back < 184; ++back) {
    h.Second(10);
    ASSERT_EQ(h.map->MaxValue(), 35.0) << "35 still visible " << back << " samples back";
  }
  h.Second(10);
  EXPECT_EQ(h.map->MaxValue(), 30.0);
  EXPECT_EQ(h.Pixel(SampleColumn(5), ExpectedRow(*h.map, kHeight, 10, 30)), kWhite);
  h.Second(10);
  EXPECT_EQ(h.map->MaxValue(), 20.0);
}

TEST(MonitorMapAxis, LabelsTicksAndAtLeastOneDivision) {
  QFont axis_font = QGuiApplication::font();
  axis_font.setPointSize(8);
  const int th = QFontMetrics(axis_font).height();
  struct Case {
    int height;
    double value;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {7 * 15 + 20 + th / 2, 35, {"0", "5", "10", "15", "20", "25", "30", "35"}},
      {30, 0, {"0", "20"}},  // too short for one division of 15 rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    GraphHarness h(kWidth, c.height);
    h.Second(c.value);
    std::vector<std::string> texts;
    for (const TAxisLabel& label : h.map->AxisLabels()) texts.push_back(label.Text);
    EXPECT_EQ(texts, c.labels);
    const std::vector<TAxisLabel> labels = h.map->AxisLabels();
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const int row = labels[k].Row;
      EXPECT_EQ(row, c.height - 15 - 15 * static_cast<int>(k));
      if (row < 0) continue;
      EXPECT_EQ(h.Pixel(31, row), kAxis);
      EXPECT_NE(h.Pixel(29, row), kAxis) << "a tick is 4 pixels";
      if (row >= 3) {
        EXPECT_EQ(h.Pixel(33, row - 3), kAxis);
      }
      bool text_drawn = false;
      for (int y = std::max(0, row - th / 2); y < std::min(c.height, row + th / 2 + 1); ++y) {
        for (int x = 0; x < 29; ++x) text_drawn = text_drawn || h.Pixel(x, y) == kLabel;
      }
      EXPECT_TRUE(text_drawn) << "label " << labels[k].Text;
    }
    for (int y = 0; y <= c.height - 15; ++y) ASSERT_EQ(h.Pixel(34, y), kAxis) << y;
  }
}

TEST(MonitorMapScroll, IncrementalSecondsMatchAFullRedrawOfTheSameSamples) {
  GraphHarness h(kWidth, kHeight);
  for (int i = 0; i < 230; ++i) {
    for (int s = 0; s < 4; ++s) h.map->AddValue(s, 4.0 * s + 1);
    h.map->Advance(At(i));
    // The vertical grid lines move 2 columns a second.
    for (int x = 35; x < kWidth; ++x) {
      const bool grid_line = (kWidth - h.map->GridPhase() - x) % 10 == 0;
      ASSERT_EQ(h.Pixel(x, 7) == kGrid, grid_line) << "second " << i << " column " << x;
    }
  }
  const QImage incremental = h.Picture().copy();
  h.map->ParentResize();
  ExpectSamePlot(incremental, h.Picture());
}

TEST(MonitorMapRing, WrapsAfter15000SecondsAndTheTableListsNewestFirst) {
  GraphHarness h(kWidth, kHeight, false);  // hidden: records without drawing
  const int total = kMonitorSlots + 37;
  for (int i = 0; i < total; ++i) {
    for (int s = 0; s < 4; ++s) h.map->AddValue(s, (i % 97) + 1 + s);
    h.map->Advance(At(i % 86400));
  }
  EXPECT_TRUE(h.map->Wrapped());
  EXPECT_EQ(h.map->CurrentSlot(), 37);

  const std::vector<std::string> lines = Lines(h.map->DataTable());
  ASSERT_EQ(lines.size(), 1u + 14999u);
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const int i = total - static_cast<int>(r);  // the second this row comes from
    const int t = i % 86400;
    const int v = (i % 97) + 1;
    char expected[128];
    std::snprintf(expected, sizeof(expected), "%05d:[%02d:%02d:%02d] %-11.2f%-11.2f%-11.2f%-11.2f",
                  static_cast<int>(r), t / 3600, t / 60 % 60, t % 60, v + 0.0, v + 1.0, v + 2.0,
                  v + 3.0);
    ASSERT_EQ(lines[r], expected) << "row " << r;
  }
}

TEST(MonitorMapMeasure, ArrowFollowsItsSeriesAndLeavesNoRedPixelWhenTheCrossHairTakesOver) {
  GraphHarness h(kWidth, kHeight);
  for (int i = 0; i < 30; ++i) h.Second(0);
  h.Second(15);
  for (int i = 0; i < 5; ++i) h.Second(10);
  ASSERT_TRUE(h.map->PreciseMode());
  ASSERT_EQ(h.map->SelectedSeries(), 0);

  struct Case {
    int back;  // the sample pointed at, in seconds before the newest
    bool down;
  };
  // Where the line arrives from above, the arrow points up from below.
  for (const Case c : {Case{4, false}, Case{2, true}, Case{5, true}, Case{10, true}}) {
    SCOPED_TRACE(c.back);
    h.map->ImageMouseMove(kWidth - 2 * c.back, 40);
    EXPECT_EQ(h.map->ArrowPointsDown(), c.down);
    EXPECT_EQ(h.Count(kRed), 14) << "one arrow: tip, shaft and two barbs";
    const double value = c.back == 10 ? 0 : (c.back == 5 ? 15 : 10);
    const int row = ExpectedRow(*h.map, kHeight, value, 20);
    EXPECT_EQ(h.Pixel(SampleColumn(c.back), c.down ? row - 1 : row + 1), kRed) << "the tip";
  }
  h.map->ImageMouseMove(kWidth - 2 * 4, 40);
  EXPECT_EQ(h.map->MeasureLabel(), "[10:00:31] 10");
  // The arrow rides its sample to the left as the seconds pass.
  for (int i = 0; i < 3; ++i) {
    h.Second(10);
    EXPECT_EQ(h.Count(kRed), 14);
    EXPECT_EQ(h.map->MousePosition().x(), kWidth - 8 - 2 * (i + 1));
  }
  EXPECT_EQ(h.map->MeasureLabel(), "[10:00:31] 10");

  h.map->MenuItem(TMonitorMap::kTagCrossHair)->trigger();
  EXPECT_FALSE(h.map->PreciseMode());
  EXPECT_TRUE(h.map->MenuItem(TMonitorMap::kTagCrossHair)->isChecked());
  EXPECT_FALSE(h.map->PopupMenu()->actions().at(5)->isChecked()) << "精确测量";
  EXPECT_EQ(h.Count(kRed), 0);
  h.Second(10);
  EXPECT_EQ(h.Count(kRed), 0);

  // Back to the arrow through a series item.
  h.map->MenuItem(TMonitorMap::kTagFirstSeries + 1)->trigger();
  EXPECT_TRUE(h.map->PreciseMode());
  EXPECT_EQ(h.map->SelectedSeries(), 1);
  EXPECT_FALSE(h.map->MenuItem(TMonitorMap::kTagFirstSeries)->isChecked());
}

TEST(MonitorMapMeasure, CrossHairIsExclusiveOrAndALockedMouseChangesNothing) {
  GraphHarness h(kWidth, kHeight);
  ASSERT_EQ(h.map->Divisions(), 10);
  for (int i = 0; i < 230; ++i) h.Second(10);
  h.map->MenuItem(TMonitorMap::kTagCrossHair)->trigger();

  h.map->ImageMouseMove(201, 40);
  EXPECT_TRUE(IsCrossHair(h.Pixel(300, 40))) << "row line";
  EXPECT_TRUE(IsCrossHair(h.Pixel(201, 20))) << "column line";
  EXPECT_FALSE(IsCrossHair(h.Pixel(201, 40))) << "drawn twice where they cross";
  // The sample 99 seconds before the newest (second 229), and (165 - 40) / 7.5 with 20 at the top.
  EXPECT_EQ(h.map->MeasureLabel(), "[10:02:10] 16.67");

  h.map->MenuItem(TMonitorMap::kTagLock)->trigger();
  EXPECT_EQ(GbkFromQString(h.map->MenuItem(TMonitorMap::kTagLock)->text()), GBK("解除锁定"));
  const QImage locked = h.Picture().copy();
  h.map->ImageMouseMove(100, 100);
  EXPECT_EQ(h.Picture(), locked);
  EXPECT_EQ(h.map->MousePosition(), QPoint(201, 40));

  h.map->MenuItem(TMonitorMap::kTagLock)->trigger();
  EXPECT_EQ(GbkFromQString(h.map->MenuItem(TMonitorMap::kTagLock)->text()), GBK("锁定测量线"));
  h.map->ImageMouseMove(100, 100);
  EXPECT_FALSE(IsCrossHair(h.Pixel(300, 40))) << "the old row line is erased";
  EXPECT_TRUE(IsCrossHair(h.Pixel(300, 100)));
  // The column line keeps its place while the data scrolls under it.
  h.Second(10);
  h.Second(10);
  EXPECT_TRUE(IsCrossHair(h.Pixel(100, 20)));
  EXPECT_FALSE(IsCrossHair(h.Pixel(98, 20)));
  EXPECT_TRUE(IsCrossHair(h.Pixel(kWidth - 1, 100))) << "the row line continues into the new strip";

  // Out of the plot both lines go and leave nothing behind.
  h.map->ImageMouseMove(10, kHeight - 5);
  h.Second(10);
  const QImage after = h.Picture().copy();
  h.map->ParentResize();
  ExpectSamePlot(after, h.Picture());
}

TEST(MonitorMapHidden, RecordsWhileHiddenAndRedrawsEverythingWhenShownAgain) {
  GraphHarness h(kWidth, kHeight);
  for (int i = 0; i < 5; ++i) h.Second(0);
  h.form.hide();
  const QImage before = h.Picture().copy();
  for (int i = 0; i < 5; ++i) h.Second(10);
  EXPECT_EQ(h.Picture(), before);
  EXPECT_EQ(h.map->CurrentSlot(), 10);

  h.Show();
  h.Second(0);
  const int row = ExpectedRow(*h.map, kHeight, 10, 20);
  for (int back = 2; back <= 5; ++back) EXPECT_EQ(h.Pixel(SampleColumn(back), row), kWhite) << back;
}

TEST(MonitorMapResize, NewPictureSizeAndThePreviousHandlerStillRuns) {
  TForm form;
  auto* panel = new TPanel(&form);
  SetAlign(panel, TAlign::alClient);
  auto* image = new TImage(panel);
  SetAlign(image, TAlign::alClient);
  int previous_calls = 0;
  panel->OnResize = [&] { ++previous_calls; };
  TMonitorMap map(nullptr);
  EXPECT_THROW(map.AddSeries(kWhite, "x"), std::runtime_error);
  try {
    map.AddSeries(kWhite, "x");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), GBK("TImage控件未指定！请先指定TImage控件！"));
  }
  map.SetImage(image);
  map.AddSeries(kWhite, "x");
  map.AddValue(0, 50);
  map.AddValue(7, 99);  // no such series: ignored
  map.Advance(At(0));
  EXPECT_EQ(map.MaxValue(), 20.0) << "nothing drawn before the first layout";
  form.resize(300, 120);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(image->Picture().size(), QSize(300, 120));
  EXPECT_GE(previous_calls, 1);
  EXPECT_EQ(map.MaxValue(), 50.0) << "the first layout redraws from the samples";
  form.resize(260, 100);
  QApplication::processEvents();
  EXPECT_EQ(image->Picture().size(), QSize(260, 100));
}

// Decodes a JPEG file with libjpeg; returns its size.
QSize DecodeJpeg(const std::string& path) {
  const std::string bytes = ReadFile(path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  jpeg_start_decompress(&cinfo);
  std::vector<unsigned char> row(cinfo.output_width * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  const QSize size(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return size;
}

// The menu's file actions with the dialogs answered by the test.
class MonitorMapMenuTest : public ::testing::Test {
 protected:
  MonitorMapMenuTest() : h(kWidth, kHeight) {
    TMonitorMapShell shell;
    shell.ChooseSaveFile = [this](const QString& filter, const QString& suffix) {
      filters.push_back(GbkFromQString(filter) + "|" + GbkFromQString(suffix));
      return chosen;
    };
    shell.ConfirmOverwrite = [this](const QString& question, const QString& title) {
      questions.push_back(GbkFromQString(title) + ":" + GbkFromQString(question));
      return overwrite;
    };
    shell.OpenDocument = [this](const std::string& path) { opened.push_back(path); };
    shell.ShowError = [this](const QString& message) { errors.push_back(GbkFromQString(message)); };
    h.map->SetShell(shell);
    for (int i = 0; i < 12; ++i) h.Second(i);
  }
  ~MonitorMapMenuTest() override { platform::SetHostExecutableDirForTesting(""); }

  void Click(int tag) { h.map->MenuItem(tag)->trigger(); }

  GraphHarness h;
  TempDir dir;
  std::string chosen;
  bool overwrite = false;
  std::vector<std::string> filters, questions, opened, errors;
};

TEST_F(MonitorMapMenuTest, SavesTheImageAsAJpegOfThePictureSizeAskingBeforeOverwriting) {
  chosen = dir.File("graph.jpg");
  Click(TMonitorMap::kTagSaveImage);
  EXPECT_EQ(filters, std::vector<std::string>{GBK("JPEG图像 (*.jpg)|jpg")});
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(DecodeJpeg(chosen), QSize(kWidth, kHeight));

  std::ofstream(chosen, std::ios::trunc) << "keep";
  overwrite = false;
  Click(TMonitorMap::kTagSaveImage);
  EXPECT_EQ(questions, std::vector<std::string>{GBK("提示:当前文件已经存在，是否复盖？")});
  EXPECT_EQ(ReadFile(chosen), "keep");
  overwrite = true;
  Click(TMonitorMap::kTagSaveImage);
  EXPECT_EQ(DecodeJpeg(chosen), QSize(kWidth, kHeight));

  chosen = dir.File("no-such-dir/graph.jpg");
  Click(TMonitorMap::kTagSaveImage);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("graph.jpg"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

TEST_F(MonitorMapMenuTest, SavesAndShowsTheDataTable) {
  chosen = dir.File("data.txt");
  Click(TMonitorMap::kTagSaveData);
  EXPECT_EQ(filters, std::vector<std::string>{"*.txt (*.txt)|txt"});
  EXPECT_EQ(ReadFile(chosen), h.map->DataTable());

  platform::SetHostExecutableDirForTesting(dir.path());
  Click(TMonitorMap::kTagViewData);
  const std::string shown =
      platform::JoinPath(platform::JoinPath(dir.path(), "data"), "tmpMonitorData.txt");
  EXPECT_EQ(opened, std::vector<std::string>{shown});
  EXPECT_EQ(ReadFile(shown), h.map->DataTable());
  EXPECT_TRUE(errors.empty());
}

TEST(MonitorMapTable, HeaderAndRowsPadCaptionsToTheirByteWidth) {
  GraphHarness h(kWidth, kHeight, false);
  TMonitorMap map(nullptr);
  map.SetImage(h.image);
  const std::string captions[] = {GBK("请求发送"), "ABCDEFGHIJK", GBK("未处理请求") + "X",
                                  "ABCDEFGHIJ"};
  for (const std::string& c : captions) map.AddSeries(kWhite, c);
  EXPECT_EQ(map.DataTable(), "     " + GBK("发生时间") + "    " + GBK("请求发送") +
                                 "   ABCDEFGHIJK " + GBK("未处理请求") + "X ABCDEFGHIJ \r\n");
  map.AddValue(0, 12);
  map.AddValue(1, 3.456);
  map.AddValue(2, -1);
  map.AddValue(3, 100000);
  map.Advance(At(10 * 3600 + 15 * 60 + 30));
  const std::vector<std::string> lines = Lines(map.DataTable());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "00001:[10:15:30] 12.00      3.46        -1.00       100000.00  ");
}

TEST(MonitorMapHelp, HelpTextGoesToTheHelpWindow) {
  TMonitorMap map(nullptr);
  EXPECT_EQ(map.HelpText(), GBK("当前无帮助信息。"));
  const std::string text = GBK("    第一行") + "\r\n" + GBK("第二行");
  map.SetHelpText(text);
  EXPECT_EQ(map.HelpText(), text);
  TMonitorHelpForm* help = map.HelpWindow();
  EXPECT_FALSE(help->isVisible());
  map.MenuItem(TMonitorMap::kTagHelp)->trigger();
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->size(), QSize(450, 460));
  EXPECT_EQ(GbkFromQString(help->windowTitle()), GBK("监控图形使用帮助"));
  EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(help->CloseButton()->geometry(), QRect(450 - 10 - 75, 3, 75, 25));
  help->CloseButton()->click();
  EXPECT_FALSE(help->isVisible());
}

TEST(MonitorMapMenu, CaptionsAndTagsInOrder) {
  GraphHarness h(kWidth, kHeight, false);
  std::vector<std::string> items;
  for (QAction* a : h.map->PopupMenu()->actions()) {
    items.push_back(a->isSeparator()
                        ? "-"
                        : GbkFromQString(a->text()) + "=" + std::to_string(a->data().toInt()));
  }
  const std::vector<std::string> expected = {GBK("图像另存为...=1"),
                                             GBK("数据另存为...=2"),
                                             GBK("查看数据...=6"),
                                             "-",
                                             GBK("模糊测量=3"),
                                             GBK("精确测量=4"),
                                             "-",
                                             GBK("锁定测量线=5"),
                                             "-",
                                             GBK("使用帮助=95")};
  EXPECT_EQ(items, expected);
  std::vector<std::string> series;
  for (int i = 0; i < 4; ++i) {
    QAction* item = h.map->MenuItem(TMonitorMap::kTagFirstSeries + i);
    ASSERT_NE(item, nullptr);
    series.push_back(GbkFromQString(item->text()) + (item->isChecked() ? "*" : ""));
  }
  EXPECT_EQ(series, (std::vector<std::string>{GBK("请求发送*"), GBK("应答发送"), GBK("未处理请求"),
                                              GBK("未处理应答")}));
}

}  // namespace
}  // namespace kestrel::test
