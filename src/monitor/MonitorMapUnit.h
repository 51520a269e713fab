// The throughput graph: turns an image control into a strip chart that
// scrolls 2 pixels to the left once a second, draws the new segment of every
// series at the right edge, rescales the vertical axis when a value needs it
// and keeps the last 15000 seconds. Its pop-up menu saves the picture as JPEG,
// saves or shows the recorded numbers as a text table, and reads values off
// the chart with a cross-hair or an arrow on a chosen series, with a lock.
//
// Thread safety: none; the graph lives on the window thread and takes no
// locks (its owner collects the values from other threads).
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/Canvas.h"
#include "monitor/MonitorTime.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace kestrel {

class TImage;
class TMonitorHelpForm;
class TResizeNotifier;

constexpr int kMonitorSlots = 15000;

// One series of the graph.
struct TGroupInfo {
  int Index = 0;
  QRgb Colour = 0;
  std::string Caption;          // GBK
  std::vector<double> Values;   // one per slot
  QPoint PrevPoint;             // where the last segment ended
  QPoint CurPoint;              // where the next one ends
  int ColWidth = 11;            // of the text table
  QIcon Swatch;                 // the colour in a black frame
  QIcon CheckedSwatch;          // the same with a check mark
  QAction* MenuItem = nullptr;  // under "精确测量", owned by the graph
};

// The dialogs and the desktop opener the menu actions use. The defaults are
// Qt's file dialog, message boxes and QDesktopServices; tests replace them.
struct TMonitorMapShell {
  // The chosen file name, "" when cancelled.
  std::function<std::string(const QString& filter, const QString& default_suffix)> ChooseSaveFile;
  std::function<bool(const QString& question, const QString& title)> ConfirmOverwrite;
  std::function<void(const std::string& path)> OpenDocument;
  std::function<void(const QString& message)> ShowError;
};

// One label of the vertical axis.
struct TAxisLabel {
  int Row = 0;
  std::string Text;
};

class TMonitorMap : public QObject {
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

  explicit TMonitorMap(QObject* owner);
  ~TMonitorMap() override;
  TMonitorMap(const TMonitorMap&) = delete;
  TMonitorMap& operator=(const TMonitorMap&) = delete;

  TImage* Image() const { return image_; }
  // Arms drawing on `image` and hooks the resize handler of its first panel
  // or form ancestor.
  void SetImage(TImage* image);
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }
  int Count() const { return static_cast<int>(series_.size()); }
  const TGroupInfo& Series(int index) const { return *series_.at(static_cast<std::size_t>(index)); }
  std::string HelpText() const;
  void SetHelpText(const std::string& text);

  // Throws std::runtime_error "TImage控件未指定！请先指定TImage控件！" without an image.
  void AddSeries(QRgb colour, const std::string& caption);
  // The value of the second in progress; an index out of range is ignored.
  void AddValue(int index, double value);
  // Closes the second in progress with its time stamp and draws it.
  void Advance(TDateTime time);

  // The handlers installed on the hooked parent and on the image.
  void ParentResize();
  void ImageMouseMove(int x, int y);

  QMenu* PopupMenu() const { return menu_.get(); }
  QAction* MenuItem(int tag) const;  // nullptr when no item carries the tag
  TMonitorHelpForm* HelpWindow() const { return help_.get(); }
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
  QPoint MousePosition() const { return mouse_; }
  const std::string& MeasureLabel() const { return label_; }

 private:
  int Width() const { return canvas_.Width(); }
  int Height() const { return canvas_.Height(); }
  int ZeroLine() const { return Height() - 15; }
  bool CanDraw() const;
  bool OwnerHidden() const;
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

  void BuildMenu();
  void MenuClick(int tag);
  void SelectSeries(int index);
  void EnterCrossHairMode();
  void ToggleLock();
  void SaveImageDialog();
  void SaveDataDialog();
  void ViewData();
  std::string ChooseFileToWrite(const QString& filter, const QString& suffix);
  void HookParent(QWidget* parent);
  void UnhookParent();

  std::unique_ptr<QMenu> menu_;
  QPointer<TImage> image_;
  TCanvas canvas_;
  int grid_phase_ = 0;
  int plot_height_ = 0;
  int step_ = 2;
  int meas_row_ = -1;
  int meas_col_ = -1;
  QPoint mouse_{-1, -1};
  int current_slot_ = 0;
  bool wrapped_ = false;
  int max_slot_ = 0;
  std::vector<TDateTime> times_;
  // Pixels under the arrow: the centre column for 10 rows, two columns
  // either side for 3 rows, each with the position it was taken from.
  struct TSavedPixel {
    int x;
    int y;
    QRgb colour;
  };
  std::vector<TSavedPixel> arrow_saved_;
  std::string label_;
  int label_col_ = 0;
  int label_width_ = 0;
  double scale_ = 0;
  bool precise_mode_ = false;
  bool locked_ = false;
  bool arrow_down_ = true;
  QPointer<QWidget> hooked_parent_;
  TResizeNotifier* hooked_notifier_ = nullptr;
  std::function<void()> previous_resize_;
  QPointer<QWidget> owner_form_;
  bool needs_full_redraw_ = false;
  std::vector<std::unique_ptr<TGroupInfo>> series_;
  int selected_ = -1;
  double second_max_ = 0;
  double max_value_ = 20.0;
  QMenu* precise_menu_ = nullptr;  // owned by menu_
  QActionGroup* series_group_ = nullptr;
  std::unique_ptr<TMonitorHelpForm> help_;
  TMonitorMapShell shell_;
};

}  // namespace kestrel
