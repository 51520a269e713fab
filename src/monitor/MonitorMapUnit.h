// The throughput graph: turns an image into a strip chart that scrolls 2
// pixels to the left once a second, draws the new segment of every series at
// the right edge, rescales the vertical axis when a value needs it and keeps
// the last 15000 seconds. Its pop-up menu saves the picture as JPEG, saves or
// shows the recorded numbers as a text table, and reads values off the chart
// with a cross-hair or an arrow on a chosen series, with a lock.
//
// The graph draws on a pixel buffer of our own and knows no toolkit: a front
// end (Qt's image control on Linux, a window with a device-independent
// bitmap on Windows) gives it the image below, shows the picture, builds its
// native menu from MenuEntries, forwards the mouse, the menu clicks and its
// parent's resizes, and supplies the dialogs of the shell.
//
// Thread safety: none; the graph lives on the window thread and takes no
// locks (its owner collects the values from other threads).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/Canvas.h"
#include "monitor/MonitorTime.h"
#include "monitor/PixelBuffer.h"

namespace kestrel {

constexpr int kMonitorSlots = 15000;

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
};

// What the graph asks of the image control it draws on.
class TMonitorImage {
 public:
  // The control's current size; the picture takes it on the parent's resize.
  virtual int ImageWidth() const = 0;
  virtual int ImageHeight() const = 0;
  virtual TPixelBuffer& Picture() = 0;
  virtual TFontDrawer& Font() = 0;
  // True when the window owning the image exists and is not showing.
  virtual bool OwnerHidden() const = 0;
  // The picture changed; show it again.
  virtual void Invalidate() = 0;
  // Captions or checks of the menu changed (MenuEntries reads them).
  virtual void MenuChanged() {}

 protected:
  ~TMonitorImage() = default;
};

// One series of the graph.
struct TGroupInfo {
  int Index = 0;
  TColour Colour = 0;
  std::string Caption;         // GBK
  std::vector<double> Values;  // one per slot
  TPoint PrevPoint;            // where the last segment ended
  TPoint CurPoint;             // where the next one ends
  int ColWidth = 11;           // of the text table
  TPixelBuffer Swatch;         // 12 × 12: the colour in a black frame
  TPixelBuffer CheckedSwatch;  // the same with a black check mark
};

// The dialogs and the desktop opener of the menu's actions, supplied by the
// front end (tests answer them themselves). Texts are GBK.
struct TMonitorMapShell {
  // `filter` as "description|pattern"; the chosen file name, "" when cancelled.
  std::function<std::string(const std::string& filter, const std::string& default_ext)>
      ChooseSaveFile;
  // Yes/No with a warning icon; true for Yes.
  std::function<bool(const std::string& question, const std::string& title)> ConfirmOverwrite;
  std::function<void(const std::string& path)> OpenDocument;  // the shell's "open" verb
  std::function<void(const std::string& message)> ShowError;
  std::function<void(const std::string& help_text)> ShowHelp;
};

// One item of the pop-up menu as the front ends build it.
struct TMenuEntry {
  std::string Caption;  // GBK; "-" for a separator
  int Tag = 0;
  bool Checked = false;
  int Series = -1;                // a series' radio item: its swatch
  std::vector<TMenuEntry> Items;  // a sub-menu
};

// One label of the vertical axis.
struct TAxisLabel {
  int Row = 0;
  std::string Text;
};

class TMonitorMap {
 public:
  // Menu tags.
  static constexpr int kTagSaveImage = 1;
  static constexpr int kTagSaveData = 2;
  static constexpr int kTagCrossHair = 3;
  static constexpr int kTagPrecise = 4;
  static constexpr int kTagLock = 5;
  static constexpr int kTagViewData = 6;
  static constexpr int kTagHelp = 95;
  static constexpr int kTagFirstSeries = 10000;
  static constexpr int kSeriesMenuGroup = 118;

  TMonitorMap();
  TMonitorMap(const TMonitorMap&) = delete;
  TMonitorMap& operator=(const TMonitorMap&) = delete;

  TMonitorImage* Image() const { return image_; }
  // Arms drawing on `image` (which outlives the graph or is set back to null).
  void SetImage(TMonitorImage* image);
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }
  int Count() const { return static_cast<int>(series_.size()); }
  const TGroupInfo& Series(int index) const { return *series_.at(static_cast<std::size_t>(index)); }
  const std::string& HelpText() const { return help_text_; }
  void SetHelpText(const std::string& text) { help_text_ = text; }

  // Throws std::runtime_error "TImage控件未指定！请先指定TImage控件！" without an image.
  void AddSeries(TColour colour, const std::string& caption);
  // The value of the second in progress; an index out of range is ignored.
  void AddValue(int index, double value);
  // Closes the second in progress with its time stamp and draws it.
  void Advance(TDateTime time);

  // The handlers the front end forwards: its parent's resize, the mouse over
  // the image, a click on a menu item.
  void ParentResize();
  void ImageMouseMove(int x, int y);
  void MenuClick(int tag);

  std::vector<TMenuEntry> MenuEntries() const;
  void SetShell(TMonitorMapShell shell) { shell_ = std::move(shell); }

  // The exports behind the menu; they throw std::runtime_error on failure.
  void SaveImageAsJpeg(const std::string& path) const;
  std::string DataTable() const;  // GBK, CR LF line ends
  void SaveDataTable(const std::string& path) const;

  std::vector<TAxisLabel> AxisLabels() const;
  int Divisions() const;
  // The picture row of value v under the current scale.
  int RowOf(double v);

  bool PreciseMode() const { return precise_mode_; }
  bool Locked() const { return locked_; }
  int SelectedSeries() const { return selected_; }
  int CurrentSlot() const { return current_slot_; }
  bool Wrapped() const { return wrapped_; }
  int GridPhase() const { return grid_phase_; }
  bool ArrowPointsDown() const { return arrow_down_; }
  TPoint MousePosition() const { return mouse_; }
  const std::string& MeasureLabel() const { return label_; }

 private:
  int Width() const { return canvas_.Width(); }
  int Height() const { return canvas_.Height(); }
  int ZeroLine() const { return Height() - 15; }
  bool CanDraw() const;
  void Repaint();

  // Walks the closed samples from the newest backwards while fn returns true.
  void WalkBack(const std::function<bool(int slot)>& fn) const;
  // The slot `back` samples before the newest, -1 when there is none.
  int SlotBack(int back) const;

  bool Rescale();
  void AdvanceGridPhase();
  void ShiftArrow();
  void FullRedraw();
  void DrawWholeGrid();
  void DrawAxisLabels();
  void DrawAllSeries();
  void Scroll();
  void DrawSegments();

  void RowLine(bool scroll);
  void ColumnLine(bool scroll);
  void CrossHairLabel();
  void EraseCrossHair();
  void Arrow(bool scroll);
  void RestoreArrow();
  void WriteLabel(const std::string& text, int right);

  void SelectSeries(int index);
  void EnterCrossHairMode();
  void ToggleLock();
  void SaveImageDialog();
  void SaveDataDialog();
  void ViewData();
  std::string ChooseFileToWrite(const std::string& filter, const std::string& ext);

  TMonitorImage* image_ = nullptr;
  TCanvas canvas_;
  int grid_phase_ = 0;
  int plot_height_ = 0;
  int step_ = 2;
  int meas_row_ = -1;
  int meas_col_ = -1;
  TPoint mouse_{-1, -1};
  int current_slot_ = 0;
  bool wrapped_ = false;
  int max_slot_ = 0;
  std::vector<TDateTime> times_;
  // Pixels under the arrow: the centre column for 10 rows, two columns
  // either side for 3 rows, each with the position it was taken from.
  struct TSavedPixel {
    int x;
    int y;
    TColour colour;
  };
  std::vector<TSavedPixel> arrow_saved_;
  std::string label_;
  int label_col_ = 0;
  int label_width_ = 0;
  double scale_ = 0;
  bool precise_mode_ = false;
  bool locked_ = false;
  bool arrow_down_ = true;
  bool needs_full_redraw_ = false;
  std::vector<std::unique_ptr<TGroupInfo>> series_;
  int selected_ = -1;
  double second_max_ = 0;
  double max_value_ = 20.0;
  std::string help_text_;
  TMonitorMapShell shell_;
};

}  // namespace kestrel
