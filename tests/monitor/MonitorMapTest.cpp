// The throughput graph's logic, toolkit-free and the same on both builds:
// scale, axis, scrolling, the ring of samples, the measurement marks, hiding,
// the menu and its exports, and the pixels of a fixed series.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "monitor/GraphHarness.h"
#include "monitor/JpegTestDecoder.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/TempDir.h"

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

// The picture as a binary PPM in the working directory, for a look at a failure.
std::string WritePpm(const TPixelBuffer& picture, const std::string& name) {
  const std::string path = name + ".ppm";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << picture.Width() << " " << picture.Height() << "\n255\n";
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const TColour p = picture.Pixel(x, y);
      out << static_cast<char>(RedOf(p)) << static_cast<char>(GreenOf(p))
          << static_cast<char>(BlueOf(p));
    }
  }
  return path;
}

constexpr std::uint64_t kFixedSeriesFingerprint = 3580197480793841887ull;

// The JPEG decodes to the picture: same size, and pixel for pixel closer in
// brightness to it than half the way to a black picture. JPEG samples colour
// at half size, so the colour of one-pixel lines blurs; libjpeg keeps them
// within about 0.15 of the way, Wine's GDI+ within about 0.4, while a black,
// shifted or garbled picture is 1 or more.
void ExpectJpegOf(const TPixelBuffer& picture, const std::string& jpeg) {
  const TPixelBuffer decoded = DecodeJpeg(jpeg);
  ASSERT_EQ(decoded.Width(), picture.Width());
  ASSERT_EQ(decoded.Height(), picture.Height());
  double total = 0;
  double to_black = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const TColour a = picture.Pixel(x, y);
      const TColour b = decoded.Pixel(x, y);
      const auto luma = [](TColour c) {
        return 0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c);
      };
      total += std::abs(luma(a) - luma(b));
      to_black += luma(a);
    }
  }
  EXPECT_LT(total, 0.5 * to_black);
}

// True when p is the cross-hair drawn in exclusive-or over black or a grid line.
bool IsCrossHair(TColour p) {
  const TColour under = ((p ^ kCrossHair) & 0x00FFFFFFu) | 0xFF000000u;
  return under == kBlack || under == kGrid;
}

// Compares the plot area of two pictures where a full redraw and the
// incremental seconds draw alike (not the newest column, not the left edge).
void ExpectSamePlot(const TPixelBuffer& a, const TPixelBuffer& b) {
  for (int y = 0; y < kHeight - 15; ++y) {
    for (int x = 37; x < kWidth - 1; ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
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
  const int th = TTestFont::kHeight;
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
  const TPixelBuffer incremental = h.Picture();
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
    EXPECT_EQ(h.map->MousePosition().x, kWidth - 8 - 2 * (i + 1));
  }
  EXPECT_EQ(h.map->MeasureLabel(), "[10:00:31] 10");

  h.map->MenuClick(TMonitorMap::kTagCrossHair);
  EXPECT_FALSE(h.map->PreciseMode());
  EXPECT_TRUE(h.Checked(TMonitorMap::kTagCrossHair));
  EXPECT_FALSE(h.Checked(TMonitorMap::kTagPrecise));
  EXPECT_EQ(h.Count(kRed), 0);
  h.Second(10);
  EXPECT_EQ(h.Count(kRed), 0);

  // Back to the arrow through a series item.
  h.map->MenuClick(TMonitorMap::kTagFirstSeries + 1);
  EXPECT_TRUE(h.map->PreciseMode());
  EXPECT_EQ(h.map->SelectedSeries(), 1);
  EXPECT_FALSE(h.Checked(TMonitorMap::kTagFirstSeries));
  EXPECT_TRUE(h.Checked(TMonitorMap::kTagFirstSeries + 1));
  EXPECT_TRUE(h.Checked(TMonitorMap::kTagPrecise));
  EXPECT_FALSE(h.Checked(TMonitorMap::kTagCrossHair));
}

TEST(MonitorMapMeasure, CrossHairIsExclusiveOrAndALockedMouseChangesNothing) {
  GraphHarness h(kWidth, kHeight);
  ASSERT_EQ(h.map->Divisions(), 10);
  for (int i = 0; i < 230; ++i) h.Second(10);
  h.map->MenuClick(TMonitorMap::kTagCrossHair);

  h.map->ImageMouseMove(201, 40);
  EXPECT_TRUE(IsCrossHair(h.Pixel(300, 40))) << "row line";
  EXPECT_TRUE(IsCrossHair(h.Pixel(201, 20))) << "column line";
  EXPECT_FALSE(IsCrossHair(h.Pixel(201, 40))) << "drawn twice where they cross";
  // The sample 99 seconds before the newest (second 229), and (165 - 40) / 7.5 with 20 at the top.
  EXPECT_EQ(h.map->MeasureLabel(), "[10:02:10] 16.67");

  h.map->MenuClick(TMonitorMap::kTagLock);
  EXPECT_EQ(h.Caption(TMonitorMap::kTagLock), GBK("解除锁定"));
  const TPixelBuffer locked = h.Picture();
  h.map->ImageMouseMove(100, 100);
  EXPECT_EQ(h.Picture(), locked);
  EXPECT_EQ(h.map->MousePosition(), (TPoint{201, 40}));

  h.map->MenuClick(TMonitorMap::kTagLock);
  EXPECT_EQ(h.Caption(TMonitorMap::kTagLock), GBK("锁定测量线"));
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
  const TPixelBuffer after = h.Picture();
  h.map->ParentResize();
  ExpectSamePlot(after, h.Picture());
}

TEST(MonitorMapHidden, RecordsWhileHiddenAndRedrawsEverythingWhenShownAgain) {
  GraphHarness h(kWidth, kHeight);
  for (int i = 0; i < 5; ++i) h.Second(0);
  h.Hide();
  const TPixelBuffer before = h.Picture();
  for (int i = 0; i < 5; ++i) h.Second(10);
  EXPECT_EQ(h.Picture(), before);
  EXPECT_EQ(h.map->CurrentSlot(), 10);

  h.Show();
  h.Second(0);
  const int row = ExpectedRow(*h.map, kHeight, 10, 20);
  for (int back = 2; back <= 5; ++back) EXPECT_EQ(h.Pixel(SampleColumn(back), row), kWhite) << back;
}

TEST(MonitorMapResize, NewPictureSizeAndNothingDrawnBeforeTheFirstLayout) {
  TTestImage image;
  image.width = 300;
  image.height = 120;
  TMonitorMap map;
  try {
    map.AddSeries(kWhite, "x");
    ADD_FAILURE() << "a series without an image";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), GBK("TImage控件未指定！请先指定TImage控件！"));
  }
  map.SetImage(&image);
  map.AddSeries(kWhite, "x");
  map.AddValue(0, 50);
  map.AddValue(7, 99);  // no such series: ignored
  map.Advance(At(0));
  EXPECT_EQ(map.MaxValue(), 20.0) << "nothing drawn before the first layout";
  EXPECT_TRUE(image.picture.Empty());
  map.ParentResize();
  EXPECT_EQ(image.picture.Width(), 300);
  EXPECT_EQ(image.picture.Height(), 120);
  EXPECT_EQ(map.MaxValue(), 50.0) << "the first layout redraws from the samples";
  image.width = 260;
  image.height = 100;
  map.ParentResize();
  EXPECT_EQ(image.picture.Width(), 260);
  EXPECT_EQ(image.picture.Height(), 100);
  map.SetImage(nullptr);
}

// A fixed series through new maxima, a scroll-out, the cross-hair and the
// arrow: the picture must stay the one recorded, pixel for pixel, on every
// build (this fingerprint was taken from the Linux build).
TEST(MonitorMapPixels, AFixedSeriesDrawsTheRecordedPicture) {
  GraphHarness h(160, 90);
  for (int i = 0; i < 120; ++i) {
    for (int s = 0; s < 4; ++s) h.map->AddValue(s, (i * (s + 3) + 7 * s) % (i < 40 ? 19 : 43));
    h.map->Advance(At(36000 + i));
    if (i == 60) h.map->ImageMouseMove(120, 30);
    if (i == 80) {
      h.map->MenuClick(TMonitorMap::kTagCrossHair);
      h.map->ImageMouseMove(100, 40);
    }
  }
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels' bytes
  for (int y = 0; y < h.Height(); ++y) {
    for (int x = 0; x < h.Width(); ++x) {
      const TColour p = h.Pixel(x, y);
      for (int b = 0; b < 4; ++b) hash = (hash ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ull;
    }
  }
  EXPECT_EQ(hash, kFixedSeriesFingerprint)
      << "written to " << WritePpm(h.Picture(), "fixed_series");
}

// The menu's file actions with the dialogs answered by the test.
class MonitorMapMenuTest : public ::testing::Test {
 protected:
  MonitorMapMenuTest() : h(kWidth, kHeight) {
    TMonitorMapShell shell;
    shell.ChooseSaveFile = [this](const std::string& filter, const std::string& ext) {
      filters.push_back(filter + "," + ext);
      return chosen;
    };
    shell.ConfirmOverwrite = [this](const std::string& question, const std::string& title) {
      questions.push_back(title + ":" + question);
      return overwrite;
    };
    shell.OpenDocument = [this](const std::string& path) { opened.push_back(path); };
    shell.ShowError = [this](const std::string& message) { errors.push_back(message); };
    shell.ShowHelp = [this](const std::string& text) { help.push_back(text); };
    h.map->SetShell(shell);
    for (int i = 0; i < 12; ++i) h.Second(i);
  }
  ~MonitorMapMenuTest() override { platform::SetHostExecutableDirForTesting(""); }

  void Click(int tag) { h.map->MenuClick(tag); }

  GraphHarness h;
  TempDir dir;
  std::string chosen;
  bool overwrite = false;
  std::vector<std::string> filters, questions, opened, errors, help;
};

TEST_F(MonitorMapMenuTest, SavesTheImageAsAJpegOfThePictureAskingBeforeOverwriting) {
  chosen = dir.File("graph.jpg");
  Click(TMonitorMap::kTagSaveImage);
  EXPECT_EQ(filters, std::vector<std::string>{GBK("JPEG图像|*.jpg,jpg")});
  EXPECT_TRUE(questions.empty());
  ExpectJpegOf(h.Picture(), ReadFile(chosen));

  std::ofstream(chosen, std::ios::trunc) << "keep";
  overwrite = false;
  Click(TMonitorMap::kTagSaveImage);
  EXPECT_EQ(questions, std::vector<std::string>{GBK("提示:当前文件已经存在，是否复盖？")});
  EXPECT_EQ(ReadFile(chosen), "keep");
  overwrite = true;
  Click(TMonitorMap::kTagSaveImage);
  ExpectJpegOf(h.Picture(), ReadFile(chosen));

  chosen = dir.File("no-such-dir/graph.jpg");
  Click(TMonitorMap::kTagSaveImage);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("graph.jpg"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

TEST_F(MonitorMapMenuTest, SavesAndShowsTheDataTable) {
  chosen = dir.File("data.txt");
  Click(TMonitorMap::kTagSaveData);
  EXPECT_EQ(filters, std::vector<std::string>{"*.txt|*.txt,txt"});
  EXPECT_EQ(ReadFile(chosen), h.map->DataTable());

  platform::SetHostExecutableDirForTesting(dir.path());
  Click(TMonitorMap::kTagViewData);
  const std::string shown =
      platform::JoinPath(platform::JoinPath(dir.path(), "data"), "tmpMonitorData.txt");
  EXPECT_EQ(opened, std::vector<std::string>{shown});
  EXPECT_EQ(ReadFile(shown), h.map->DataTable());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MonitorMapMenuTest, HelpShowsTheHelpText) {
  EXPECT_EQ(h.map->HelpText(), GBK("当前无帮助信息。"));
  Click(TMonitorMap::kTagHelp);
  const std::string text = GBK("    第一行") + "\r\n" + GBK("第二行");
  h.map->SetHelpText(text);
  Click(TMonitorMap::kTagHelp);
  EXPECT_EQ(help, (std::vector<std::string>{GBK("当前无帮助信息。"), text}));
}

TEST(MonitorMapTable, HeaderAndRowsPadCaptionsToTheirByteWidth) {
  TTestImage image;
  TMonitorMap map;
  map.SetImage(&image);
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
  map.SetImage(nullptr);
}

// "Caption=tag", "-" for a separator, "*" when checked, sub-items in brackets.
std::string MenuText(const std::vector<TMenuEntry>& entries) {
  std::string out;
  for (const TMenuEntry& e : entries) {
    if (!out.empty()) out += " ";
    if (e.Caption == "-") {
      out += "-";
      continue;
    }
    out += platform::GbkToUtf8(e.Caption) + "=" + std::to_string(e.Tag) + (e.Checked ? "*" : "");
    if (!e.Items.empty()) out += "[" + MenuText(e.Items) + "]";
  }
  return out;
}

TEST(MonitorMapMenu, CaptionsTagsChecksAndSwatches) {
  GraphHarness h(kWidth, kHeight, false);
  EXPECT_EQ(MenuText(h.map->MenuEntries()),
            "图像另存为...=1 数据另存为...=2 查看数据...=6 - 模糊测量=3 "
            "精确测量=4*[请求发送=10000* 应答发送=10001 未处理请求=10002 未处理应答=10003] "
            "- 锁定测量线=5 - 使用帮助=95");
  const TGroupInfo& s = h.map->Series(2);
  ASSERT_EQ(s.Swatch.Width(), 12);
  ASSERT_EQ(s.Swatch.Height(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(s.Swatch.Pixel(i, 0), kBlack);
    EXPECT_EQ(s.Swatch.Pixel(0, i), kBlack);
    EXPECT_EQ(s.Swatch.Pixel(11, i), kBlack);
    EXPECT_EQ(s.Swatch.Pixel(i, 11), kBlack);
  }
  EXPECT_EQ(s.Swatch.Pixel(5, 8), kBlue);
  EXPECT_EQ(s.CheckedSwatch.Pixel(5, 8), kBlack) << "the check mark";
  EXPECT_EQ(s.CheckedSwatch.Pixel(2, 2), kBlue);
}

}  // namespace
}  // namespace kestrel::test
