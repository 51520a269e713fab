// The cost of one second of the throughput graph on a 400 x 180 picture with
// the monitor window's four series: Advance drawing incrementally (scroll and
// one segment per series), Advance with a full redraw (a new maximum), and
// the incremental Advance followed by the Qt window thread painting the
// image. The ring holds a full picture of samples before the clock starts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "monitor/GraphHarness.h"
#include "monitor/ImageControl.h"
#include "monitor/MonitorMapView.h"
#include "ui/Controls.h"

namespace kestrel {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 180;

// Values up to 20, so MaxValue stays 20. Steady traffic moves by one a
// second (a triangle wave, short sloped segments); jagged traffic swings
// over most of the scale every second (segments up to the plot's height),
// the most pixels a second can draw.
enum class TTraffic { kSteady = 0, kJagged = 1 };

double ValueAt(TTraffic traffic, int second, int series) {
  if (traffic == TTraffic::kJagged) return static_cast<double>((second * 7 + series * 5) % 21);
  const int phase = (second + series * 5) % 40;
  return static_cast<double>(phase <= 20 ? phase : 40 - phase);
}

class Graph {
 public:
  explicit Graph(const benchmark::State& state)
      : traffic_(static_cast<TTraffic>(state.range(0))), harness_(kWidth, kHeight) {
    for (int i = 0; i < kWidth; ++i) Second();
  }

  void Second() {
    for (int s = 0; s < harness_.map->Count(); ++s)
      harness_.map->AddValue(s, ValueAt(traffic_, second_, s));
    harness_.map->Advance(test::At(36000 + second_ % 50000));
    ++second_;
  }

  bool HasPictureSize() const { return harness_.Width() == kWidth && harness_.Height() == kHeight; }
  TMonitorMap& Map() { return *harness_.map; }

 private:
  TTraffic traffic_;
  test::GraphHarness harness_;
  int second_ = 0;
};

void BM_Advance_Incremental(benchmark::State& state) {
  Graph graph(state);
  if (!graph.HasPictureSize()) state.SkipWithError("the picture is not 400 x 180");
  for (auto _ : state) graph.Second();
}
BENCHMARK(BM_Advance_Incremental)->ArgName("jagged")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// MaxValue is put back to 20 before each second, so the 35 of series 0 is a
// new maximum every time and Advance redraws everything.
void BM_Advance_FullRedraw(benchmark::State& state) {
  Graph graph(state);
  if (!graph.HasPictureSize()) state.SkipWithError("the picture is not 400 x 180");
  for (auto _ : state) {
    graph.Map().SetMaxValue(20.0);
    graph.Map().AddValue(0, 35.0);
    graph.Second();
  }
}
BENCHMARK(BM_Advance_FullRedraw)->ArgName("jagged")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same seconds on the Qt front end, the window thread painting each one.
class QtGraph {
 public:
  explicit QtGraph(const benchmark::State& state)
      : traffic_(static_cast<TTraffic>(state.range(0))),
        panel_(new TPanel(&form_)),
        image_(new TImage(panel_)),
        view_(nullptr) {
    SetAlign(panel_, TAlign::alClient);
    SetAlign(image_, TAlign::alClient);
    view_.SetImage(image_);
    for (TColour c : {test::kWhite, test::kYellow, test::kBlue, test::kFuchsia})
      view_.Map().AddSeries(c, "s");
    form_.resize(kWidth, kHeight);
    form_.show();
    QApplication::processEvents();
    for (int i = 0; i < kWidth; ++i) Second();
  }
  void Second() {
    for (int s = 0; s < view_.Map().Count(); ++s)
      view_.Map().AddValue(s, ValueAt(traffic_, second_, s));
    view_.Map().Advance(test::At(36000 + second_ % 50000));
    ++second_;
  }
  bool HasPictureSize() const {
    return image_->Picture().Width() == kWidth && image_->Picture().Height() == kHeight;
  }

 private:
  TTraffic traffic_;
  TForm form_;
  TPanel* panel_;
  TImage* image_;
  TMonitorMapView view_;
  int second_ = 0;
};

void BM_Advance_IncrementalAndPaint(benchmark::State& state) {
  QtGraph graph(state);
  if (!graph.HasPictureSize()) state.SkipWithError("the picture is not 400 x 180");
  for (auto _ : state) {
    graph.Second();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_Advance_IncrementalAndPaint)
    ->ArgName("jagged")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
