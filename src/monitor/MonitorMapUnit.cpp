// The graph's samples and drawing; the menu and the exports are in
// MonitorMapMenu.cpp.
#include "monitor/MonitorMapUnit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "monitor/TextFormat.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {
constexpr TColour kBackground = RgbColour(0, 0, 0);
constexpr TColour kGridColour = RgbColour(18, 105, 24);
constexpr TColour kAxisColour = RgbColour(255, 255, 0);
constexpr TColour kLabelColour = RgbColour(255, 255, 128);
constexpr TColour kCrossHairColour = RgbColour(255, 128, 64);
constexpr TColour kArrowColour = RgbColour(255, 0, 0);

// Top of the scale while no sample in view exceeds it; Rescale goes higher for larger samples or
// for more than 20 divisions.
constexpr double kDefaultMaxValue = 20.0;
constexpr int kAxisColumn = 34;   // the vertical axis line
constexpr int kPlotLeft = 35;     // first column right of the axis
constexpr int kBottomStrip = 15;  // rows below the zero line (the label strip)
constexpr int kDivision = 15;     // rows per axis division
constexpr int kGridSpacing = 10;
// From column 40 on, the tip is at 39 or further right and the head reaches no further left than
// 37, clear of the axis.
constexpr int kArrowMinColumn = 40;
constexpr int kArrowLength = 10;  // tip and shaft
}  // namespace

TMonitorMap::TMonitorMap() : times_(kMonitorSlots, 0.0), help_text_(GBK("当前无帮助信息。")) {}

bool TMonitorMap::CanDraw() const { return image_ != nullptr && !image_->Picture().Empty(); }

void TMonitorMap::Repaint() {
  if (image_ != nullptr) image_->Invalidate();
}

// Attaches the graph to an image, or detaches it with null; the samples stay either way. Nothing
// is drawn here: ParentResize sizes the picture and draws it.
void TMonitorMap::SetImage(TMonitorImage* image) {
  image_ = image;
  canvas_.SetPicture(image == nullptr ? nullptr : &image->Picture());
  canvas_.SetFont(image == nullptr ? nullptr : &image->Font());
  needs_full_redraw_ = false;
  meas_row_ = -1;
  meas_col_ = -1;
  if (image == nullptr) return;
  max_slot_ = 0;
  label_col_ = 0;
  // Tells WriteLabel that there is no old label to wipe.
  label_width_ = 0;
  precise_mode_ = true;
}

// Writes into the open slot, so the last value given before Advance counts, not the sum. An
// unknown index is ignored.
void TMonitorMap::AddValue(int index, double value) {
  if (index < 0 || index >= Count()) return;
  series_[static_cast<std::size_t>(index)]->Values[static_cast<std::size_t>(current_slot_)] = value;
  if (value > second_max_) second_max_ = value;
}

// Visits the closed slots from newest to oldest until `fn` returns false. With current_slot_ 3 the
// order is 2, 1, 0 and, once the ring has wrapped, the last slot down to 4. Slot 3 is still being
// filled and is left out.
void TMonitorMap::WalkBack(const std::function<bool(int slot)>& fn) const {
  for (int slot = current_slot_ - 1; slot >= 0; --slot) {
    if (!fn(slot)) return;
  }
  if (!wrapped_) return;
  for (int slot = kMonitorSlots - 1; slot > current_slot_; --slot) {
    if (!fn(slot)) return;
  }
}

// The slot that WalkBack would visit after `back` others, or -1 if no sample is that old. With
// current_slot_ 3, back 2 gives slot 0; back 3 gives the last slot after a wrap, otherwise -1.
int TMonitorMap::SlotBack(int back) const {
  const int slot = current_slot_ - 1 - back;
  if (slot >= 0) return slot;
  if (wrapped_ && slot + kMonitorSlots > current_slot_) return slot + kMonitorSlots;
  return -1;
}

// The 20 rows and half a text line leave room for the bottom strip and the top label. At height
// 178 and text height 12: (178 - 6 - 20) / 15 = 10 divisions.
int TMonitorMap::Divisions() const {
  const int n = (Height() - canvas_.TextHeight() / 2 - 20) / kDivision;
  return std::max(n, 1);
}

// Maps a value to its row and leaves scale_ set, which CrossHairLabel uses for the way back. With
// 150 plot rows and a maximum of 20 the scale is 7.5, so the value 8 lies 60 rows above the zero
// line.
int TMonitorMap::RowOf(double v) {
  if (plot_height_ == 0)
    plot_height_ = (Height() - canvas_.TextHeight() / 2 - 20) / kDivision * kDivision;
  scale_ = plot_height_ / max_value_;
  // Far outside the picture a row only has to stay outside it; the bound
  // keeps a line to an absurd value short.
  const double bound = 4.0 * std::max(Height(), 1);
  double offset = v * scale_;
  // Handled before the clamp, which would let NaN through to lround.
  if (std::isnan(offset)) offset = 0;
  offset = std::clamp(offset, -bound, bound);
  return ZeroLine() - static_cast<int>(std::lround(offset));
}

// Closes the open slot with its time, opens the next one, then updates the picture in the cheapest
// way that is still correct: nothing while hidden, a full redraw when the scale may change,
// otherwise a scroll by step_ columns with one new segment per series.
void TMonitorMap::Advance(TDateTime time) {
  times_[static_cast<std::size_t>(current_slot_)] = time;
  if (++current_slot_ == kMonitorSlots) {
    current_slot_ = 0;
    wrapped_ = true;
  }
  // The reused slot still holds values from one turn of the ring ago; a series that reports
  // nothing in this period must show 0.
  for (auto& s : series_) s->Values[static_cast<std::size_t>(current_slot_)] = 0;

  if (!CanDraw() || image_->OwnerHidden()) {
    // Scrolling needs an up-to-date picture, so the first Advance after the owner is shown again
    // redraws from the samples.
    needs_full_redraw_ = true;
    return;
  }
  if (needs_full_redraw_) {
    FullRedraw();
    return;
  }
  if (second_max_ > max_value_) {
    // FullRedraw neither moves the grid nor shifts the arrow, so both take their step here, as
    // Scroll and Arrow(true) would have done.
    AdvanceGridPhase();
    max_value_ = second_max_;
    ShiftArrow();
    FullRedraw();
    second_max_ = 0;
    return;
  }
  // Age of the sample that set the scale. At width 434 and step 2 it has left the view once 2 *
  // back exceeds 400; only then is a search for a new maximum worthwhile.
  const int back = (current_slot_ - max_slot_ + kMonitorSlots) % kMonitorSlots;
  if (step_ * back > Width() - kAxisColumn && Rescale()) {
    AdvanceGridPhase();
    ShiftArrow();
    FullRedraw();
    return;
  }

  // The saved pixels belong to the picture before the move, and an arrow left in place would be
  // scrolled along with the curves.
  RestoreArrow();
  Scroll();
  const int closed = (current_slot_ + kMonitorSlots - 1) % kMonitorSlots;
  for (auto& s : series_)
    s->CurPoint = TPoint{Width() - 1, RowOf(s->Values[static_cast<std::size_t>(closed)])};
  ColumnLine(true);
  DrawSegments();
  // After the segments: they overwrite pixels, and a mark drawn beneath them could not be undone
  // by a second exclusive-or.
  RowLine(true);
  CrossHairLabel();
  // Last of the drawing, as it looks for the new curve and saves the pixels it covers.
  Arrow(true);
  second_max_ = 0;
  Repaint();
}

// Distance from the right edge to the nearest vertical grid line, moving left with the curves: 9
// with step 2 becomes 11, then 1.
void TMonitorMap::AdvanceGridPhase() {
  grid_phase_ += step_;
  if (grid_phase_ > kGridSpacing) grid_phase_ -= kGridSpacing;
}

void TMonitorMap::ShiftArrow() {
  if (precise_mode_ && !locked_ && mouse_.x >= 0) mouse_.x = std::max(-1, mouse_.x - step_);
}

// Sets the scale from the samples in view and notes in max_slot_ which one is largest, the newest
// on a tie. Returns whether the maximum changed, so that Advance can go on scrolling when it did
// not.
bool TMonitorMap::Rescale() {
  double m = -999999.0;
  int col = Width() - 1;
  WalkBack([&](int slot) {
    if (col <= kAxisColumn - 1) return false;
    for (const auto& s : series_) {
      const double v = s->Values[static_cast<std::size_t>(slot)];
      if (v > m) {
        m = v;
        max_slot_ = slot;
      }
    }
    col -= step_;
    return true;
  });
  const double old = max_value_;
  if (m > kDefaultMaxValue) {
    max_value_ = m;
  } else if (max_value_ != kDefaultMaxValue) {
    max_value_ = kDefaultMaxValue;
  }
  const int n = Divisions();
  // At least one unit per division, so that the rounded labels do not repeat.
  if (n > max_value_) max_value_ = n;
  return max_value_ != old;
}

void TMonitorMap::ParentResize() {
  if (image_ != nullptr) image_->Picture().Resize(image_->ImageWidth(), image_->ImageHeight());
  max_value_ = kDefaultMaxValue;
  if (CanDraw()) FullRedraw();
}

// The order matters: rows and labels need the new maximum, and the grid sets plot_height_ for the
// curves. Marks come last, on top.
void TMonitorMap::FullRedraw() {
  needs_full_redraw_ = false;
  Rescale();
  DrawWholeGrid();
  // The fill has already wiped the old marks. Without these resets, erasing by exclusive-or would
  // draw them again and the saved arrow pixels would return to a new picture.
  meas_row_ = -1;
  meas_col_ = -1;
  arrow_saved_.clear();
  DrawAllSeries();
  RowLine(false);
  ColumnLine(false);
  Arrow(false);
  Repaint();
}

void TMonitorMap::DrawWholeGrid() {
  const int w = Width();
  const int h = Height();
  canvas_.FillRect(0, 0, w, h, kBackground);
  canvas_.pen_mode = TPenMode::pmCopy;
  canvas_.pen_colour = kGridColour;
  for (int row = h - kBottomStrip; row > 0; row -= kGridSpacing) {
    canvas_.MoveTo(0, row);
    canvas_.LineTo(w, row);
  }
  for (int col = w - grid_phase_; col > 0; col -= kGridSpacing) {
    canvas_.MoveTo(col, 0);
    canvas_.LineTo(col, h - kBottomStrip);
  }
  // Wipes the grid lines left of the axis, which were drawn across the full width.
  canvas_.FillRect(0, 0, kAxisColumn + 1, h, kBackground);
  canvas_.pen_colour = kAxisColour;
  canvas_.MoveTo(kAxisColumn, 0);
  canvas_.LineTo(kAxisColumn, h - kBottomStrip + 1);
  DrawAxisLabels();
}

std::vector<TAxisLabel> TMonitorMap::AxisLabels() const {
  const int n = Divisions();
  std::vector<TAxisLabel> labels;
  for (int k = 0; k <= n; ++k) {
    // Rounded for display while the row stays exact: with a maximum of 57 and 10 divisions, the
    // first labels are 0, 6 (5.7) and 11 (11.4).
    const long value = std::lround(max_value_ / n * k);
    labels.push_back({Height() - kBottomStrip - kDivision * k, std::to_string(value)});
  }
  return labels;
}

void TMonitorMap::DrawAxisLabels() {
  // Whole divisions only, so the maximum falls exactly on the top label's row.
  plot_height_ = kDivision * Divisions();
  const int th = canvas_.TextHeight();
  canvas_.pen_mode = TPenMode::pmCopy;
  canvas_.pen_colour = kAxisColour;
  for (const TAxisLabel& label : AxisLabels()) {
    const std::string& text = label.Text;
    canvas_.TextOut(kAxisColumn - 5 - canvas_.TextWidth(text), label.Row - th / 2, text,
                    kLabelColour, kBackground);
    canvas_.MoveTo(kAxisColumn, label.Row);
    canvas_.LineTo(kAxisColumn - 4, label.Row);
    // Short ticks at 3, 6, 9 and 12 rows cut each 15-row division into five.
    for (int above = 3; above <= 12; above += 3) {
      canvas_.MoveTo(kAxisColumn, label.Row - above);
      canvas_.LineTo(kAxisColumn - 2, label.Row - above);
    }
  }
}

void TMonitorMap::DrawAllSeries() {
  const int w = Width();
  canvas_.pen_mode = TPenMode::pmCopy;
  for (auto& s : series_) {
    canvas_.pen_colour = s->Colour;
    int col = w - 1;
    bool first = true;
    WalkBack([&](int slot) {
      if (col <= kAxisColumn - 1) return false;
      const int row = RowOf(s->Values[static_cast<std::size_t>(slot)]);
      if (first) {
        canvas_.MoveTo(col, row);
        first = false;
      } else {
        canvas_.LineTo(col, row);
      }
      col -= step_;
      return true;
    });
    const int newest = current_slot_ == 0 ? kMonitorSlots - 1 : current_slot_ - 1;
    // The next Advance draws its segment from here, so it must be the newest sample at the right
    // edge.
    s->PrevPoint = TPoint{w - 1, RowOf(s->Values[static_cast<std::size_t>(newest)])};
  }
}

void TMonitorMap::Scroll() {
  const int w = Width();
  const int h = Height();
  // Moves the plot left by step_, leaving the axis and the label strip where they are.
  canvas_.CopyColumns(kPlotLeft, kPlotLeft + step_, 0, w - kPlotLeft - step_, h - kBottomStrip + 1);
  AdvanceGridPhase();
  canvas_.FillRect(w - step_, 0, w, h, kBackground);
  canvas_.pen_mode = TPenMode::pmCopy;
  canvas_.pen_colour = kGridColour;
  for (int row = h - kBottomStrip; row > 0; row -= kGridSpacing) {
    canvas_.MoveTo(w - step_, row);
    canvas_.LineTo(w, row);
  }
  // A grid line is due only if it falls in the fresh columns. At width 400 and step 2, phase 1
  // gives 399 and is drawn; phase 3 gives 397, which came with the copy.
  const int col = w - grid_phase_;
  if (col >= w - step_ && col < w) {
    canvas_.MoveTo(col, 0);
    canvas_.LineTo(col, h - kBottomStrip);
  }
}

void TMonitorMap::DrawSegments() {
  canvas_.pen_mode = TPenMode::pmCopy;
  for (auto& s : series_) {
    // The picture has just moved left, and the end of the last segment with it.
    s->PrevPoint.x -= step_;
    canvas_.pen_colour = s->Colour;
    canvas_.MoveTo(s->PrevPoint.x, s->PrevPoint.y);
    canvas_.LineTo(s->CurPoint.x, s->CurPoint.y);
    s->PrevPoint = s->CurPoint;
  }
}

void TMonitorMap::ImageMouseMove(int x, int y) {
  if (locked_) return;
  // Kept even without a picture, so the mark can appear at the next redraw. Of the calls below,
  // the first three act in cross-hair mode and the last in precise mode.
  mouse_ = TPoint{x, y};
  if (!CanDraw()) return;
  RowLine(false);
  ColumnLine(false);
  CrossHairLabel();
  Arrow(false);
  Repaint();
}

// Cross-hair marks are drawn in exclusive-or: drawing a line twice erases it.
void TMonitorMap::RowLine(bool scroll) {
  if (precise_mode_) return;
  const int w = Width();
  canvas_.pen_mode = TPenMode::pmXor;
  canvas_.pen_colour = kCrossHairColour;
  if (scroll) {
    // The rest of the line came along with the scroll; just the fresh columns lack it.
    if (meas_row_ >= 0) {
      canvas_.MoveTo(w - step_, meas_row_);
      canvas_.LineTo(w, meas_row_);
    }
  } else {
    if (meas_row_ >= 0) {
      canvas_.MoveTo(kPlotLeft, meas_row_);
      canvas_.LineTo(w, meas_row_);
    }
    // No row is measured on or below the zero line.
    if (mouse_.y >= 0 && mouse_.y < ZeroLine()) {
      meas_row_ = mouse_.y;
      canvas_.MoveTo(kPlotLeft, meas_row_);
      canvas_.LineTo(w, meas_row_);
    } else {
      meas_row_ = -1;
    }
  }
  canvas_.pen_mode = TPenMode::pmCopy;
}

void TMonitorMap::ColumnLine(bool scroll) {
  if (precise_mode_) return;
  const int w = Width();
  canvas_.pen_mode = TPenMode::pmXor;
  canvas_.pen_colour = kCrossHairColour;
  const auto line = [&](int col) {
    canvas_.MoveTo(col, 0);
    canvas_.LineTo(col, ZeroLine());
  };
  if (scroll) {
    // The scroll carried the old line to meas_col_ - step_. Drawing there erases it, and it is
    // then drawn again at its own column, so the mark stands still while samples pass.
    if (meas_col_ > kPlotLeft + 1) line(meas_col_ - step_);
    if (meas_col_ >= w - 3) {
      meas_col_ = -1;
    } else if (meas_col_ > kPlotLeft) {
      line(meas_col_);
    }
  } else {
    if (meas_col_ > kPlotLeft) line(meas_col_);
    if (mouse_.x > kPlotLeft) {
      meas_col_ = mouse_.x;
      line(meas_col_);
    } else {
      meas_col_ = -1;
    }
  }
  canvas_.pen_mode = TPenMode::pmCopy;
}

void TMonitorMap::EraseCrossHair() {
  canvas_.pen_mode = TPenMode::pmXor;
  canvas_.pen_colour = kCrossHairColour;
  if (meas_row_ >= 0) {
    canvas_.MoveTo(kPlotLeft, meas_row_);
    canvas_.LineTo(Width(), meas_row_);
  }
  if (meas_col_ > kPlotLeft) {
    canvas_.MoveTo(meas_col_, 0);
    canvas_.LineTo(meas_col_, ZeroLine());
  }
  canvas_.pen_mode = TPenMode::pmCopy;
  meas_row_ = -1;
  meas_col_ = -1;
}

void TMonitorMap::CrossHairLabel() {
  if (precise_mode_) return;
  // The inverse of RowOf: 60 rows above the zero line at scale 7.5 is 8. The zero test covers a
  // scale not yet set.
  const double value = meas_row_ >= 0 && scale_ != 0 ? (ZeroLine() - meas_row_) / scale_ : 0.0;
  TDateTime time = 0;
  if (meas_col_ >= 0) {
    const int slot = SlotBack((Width() - meas_col_) / step_);
    if (slot >= 0) time = times_[static_cast<std::size_t>(slot)];
  }
  WriteLabel("[" + FormatHhMmSs(time) + "] " + FormatMeasuredValue(value), meas_col_);
}

void TMonitorMap::WriteLabel(const std::string& text, int right) {
  const int top = Height() - kBottomStrip + 1;
  if (label_width_ > 0) {
    canvas_.FillRect(label_col_, top, label_col_ + label_width_, top + canvas_.TextHeight(),
                     kBackground);
  }
  const int width = canvas_.TextWidth(text);
  // Ends the text at the measured column but keeps it right of the axis; with `right` at -1 it
  // starts at column 35.
  const int left = std::max(kPlotLeft, right - width);
  canvas_.TextOut(left, top, text, kLabelColour, kBackground);
  label_ = text;
  label_col_ = left;
  label_width_ = width;
}

void TMonitorMap::RestoreArrow() {
  for (const TSavedPixel& p : arrow_saved_) canvas_.SetPixel(p.x, p.y, p.colour);
  arrow_saved_.clear();
  if (precise_mode_) meas_col_ = -1;
}

void TMonitorMap::Arrow(bool scroll) {
  if (!precise_mode_ || selected_ < 0 || selected_ >= Count()) return;
  const int w = Width();
  const int h = Height();
  if (scroll && !locked_ && mouse_.x >= 0) mouse_.x = std::max(-1, mouse_.x - step_);
  if (mouse_.x > w - 3) mouse_.x = w - 3;
  // Before the early return, so the arrow vanishes near the axis, and before the pixel tests
  // below, which must not see the old arrow.
  RestoreArrow();
  const int col = mouse_.x;
  if (col < kArrowMinColumn) return;

  const TGroupInfo& s = *series_[static_cast<std::size_t>(selected_)];
  const int back = (w - col) / step_;
  const int slot = SlotBack(back);
  double value = 0;
  TDateTime time = 0;
  int row = ZeroLine();
  if (slot >= 0) {
    value = s.Values[static_cast<std::size_t>(slot)];
    time = times_[static_cast<std::size_t>(slot)];
    row = RowOf(value);
  }
  // Snaps to a sample: at width 400, step 2 and column 391, back is 4 and tip_x is 391, the column
  // where DrawAllSeries put that sample.
  const int arrow_col = w - step_ * back;
  const int tip_x = arrow_col - 1;

  // Point up from below when the line arrives from above, so that the arrow
  // does not cover it.
  bool down = true;
  // An upward arrow reaches row + 10, at most h - 16 here, and so stays above the zero line.
  if (value > 0 && row < h - 25) {
    bool above = false;
    bool below = false;
    for (int x = tip_x - 2; x <= tip_x + 2; ++x) {
      above = above || canvas_.Pixel(x, row - 2) == s.Colour;
      below = below || canvas_.Pixel(x, row + 2) == s.Colour;
    }
    if (above && !below) down = false;
  }
  arrow_down_ = down;
  // One row off the curve, so the sample itself stays visible.
  const int tip_y = down ? row - 1 : row + 1;
  const int away = down ? -1 : 1;  // from the tip along the shaft

  const auto save = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) arrow_saved_.push_back({x, y, canvas_.Pixel(x, y)});
  };
  // Saves every pixel painted below before any is changed; RestoreArrow depends on it. Points
  // outside the picture are skipped.
  for (int i = 0; i < kArrowLength; ++i) save(tip_x, tip_y + away * i);
  for (int dx : {-2, -1, 1, 2}) {
    for (int i = 0; i < 3; ++i) save(tip_x + dx, tip_y + away * i);
  }
  for (int i = 0; i < kArrowLength; ++i) canvas_.SetPixel(tip_x, tip_y + away * i, kArrowColour);
  for (int i = 1; i <= 2; ++i) {
    canvas_.SetPixel(tip_x - i, tip_y + away * i, kArrowColour);
    canvas_.SetPixel(tip_x + i, tip_y + away * i, kArrowColour);
  }
  meas_col_ = arrow_col;
  WriteLabel("[" + FormatHhMmSs(time) + "] " + FormatMeasuredValue(value), arrow_col);
}

}  // namespace kestrel
