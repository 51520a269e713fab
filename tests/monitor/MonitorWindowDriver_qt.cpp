// The shared suite's adapter for the Qt monitor window.
#include "monitor/MonitorWindowDriver.h"

#include <QApplication>
#include <QHeaderView>
#include <QStatusBar>

#include "monitor/F_KSTLMonitor.h"
#include "monitor/ImageControl.h"
#include "monitor/StringGrid.h"

namespace kestrel::test {
namespace {

// Wraps one live form and turns each driver call into a call on it or on its child widgets.
// PlaceOf takes the QRect's width and height, not its right and bottom, because QRect::bottom() is
// inclusive: top 0 and height 178 give 177 there, but 178 from TPlace::Bottom(). Place uses
// geometry(), which is relative to the parent widget, so the form itself is reported at 0,0.
TPlace PlaceOf(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }

class TQtMonitorWindowDriver : public TMonitorWindowDriver {
 public:
  TQtMonitorWindowDriver() {
    form_.show();
    QApplication::processEvents();
  }

  void StopTimers() override {
    // Timer2Timer() starts Timer2 again, so after a fold by hand that timer is active once more,
    // though it fires only while events are processed.
    form_.Timer1()->stop();
    form_.Timer2()->stop();
  }
  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) override {
    form_.AddStat(branch, column, amount, kind);
  }
  void Timer1Timer() override { form_.Timer1Timer(); }
  void Timer2Timer() override { form_.Timer2Timer(); }
  const TMonitorMap& Map() const override { return *form_.Map(); }
  int RowCount() const override { return form_.StringGrid1()->RowCount(); }
  std::string Cell(int column, int row) const override {
    return form_.StringGrid1()->Cell(column, row);
  }
  int ColWidth(int column) const override { return form_.StringGrid1()->ColWidth(column); }
  int TitleWidth(int column) const override {
    return form_.StringGrid1()->horizontalHeader()->sectionSizeHint(column);
  }
  TPlace Place(TPart part) const override {
    switch (part) {
      case TPart::Form:  // offscreen: no frame
      case TPart::Client:
        return {0, 0, form_.width(), form_.height()};
      case TPart::Panel1:
        return PlaceOf(form_.Panel1()->geometry());
      case TPart::Grid:
        return PlaceOf(form_.StringGrid1()->geometry());
      case TPart::StatusBar:
        return PlaceOf(form_.StatusBar1()->geometry());
    }
    return {};
  }
  // isHidden() asks about the grid alone; isVisible() would also be false whenever the form is not
  // shown.
  bool GridVisible() const override { return !form_.StringGrid1()->isHidden(); }
  void Resize(int width, int height) override {
    form_.resize(width, height);
    // Delivers the pending resize and layout events, so that Place reads the new geometry.
    QApplication::processEvents();
  }
  void DoubleClickGraph() override { form_.Image1()->OnDblClick(); }
  void Image1DblClick() override { form_.Image1DblClick(); }
  TPlace ImageSize() const override {
    return {0, 0, form_.Image1()->width(), form_.Image1()->height()};
  }
  TPlace PictureSize() const override {
    return {0, 0, form_.Image1()->Picture().Width(), form_.Image1()->Picture().Height()};
  }

 private:
  // Built before the constructor's body runs; as a widget it needs the QApplication to exist
  // already.
  TfrmKSTLMonitor form_;
};

}  // namespace

std::unique_ptr<TMonitorWindowDriver> MakeMonitorWindowDriver() {
  return std::make_unique<TQtMonitorWindowDriver>();
}

}  // namespace kestrel::test
