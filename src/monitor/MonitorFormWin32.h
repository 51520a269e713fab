// The monitor window on Windows: the form "鹰隼监控窗口" with the graph in a
// panel at the top, the grid of counters per branch as a list view below
// it, a status bar with two panels, and the two timers that fold the
// statistics into the grid and the graph. Worker threads report through
// AddStat (into the shared TMonitorStats), as in the Qt build.
//
// Thread safety: a window of the thread that created it. Only AddStat, and
// the statistics object itself, may be used from other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor/MonitorFormLayout.h"
#include "monitor/MonitorMapWin32.h"
#include "monitor/MonitorStats.h"
#include "ui/Win32Ui.h"

namespace kestrel {

class TfrmKSTLMonitor {
 public:
  // Timer ids on the form.
  static constexpr UINT_PTR kTimer1 = 1;
  static constexpr UINT_PTR kTimer2 = 2;

  // `stats` is shared with whoever reports to it; a new one when null. A
  // top-level window, hidden, until a host embeds it with SetParent or
  // shows it. The timers run from creation on, shown or not.
  explicit TfrmKSTLMonitor(std::shared_ptr<TMonitorStats> stats = nullptr);
  ~TfrmKSTLMonitor();
  TfrmKSTLMonitor(const TfrmKSTLMonitor&) = delete;
  TfrmKSTLMonitor& operator=(const TfrmKSTLMonitor&) = delete;

  // The process's window: made on the first call with the caption
  // "鹰隼监控窗口"; later calls return the same window. It lives until the
  // library is unloaded.
  static TfrmKSTLMonitor* CreateOrReuse();
  static TfrmKSTLMonitor* Instance();
  // The library's unload: frees the process's window when the calling thread
  // owns it; a window of another thread is left to it (win32::LeaveToItsThread)
  // and its object with it. Later, CreateOrReuse makes a new one.
  static void ReleaseInstance();

  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) noexcept {
    stats_->AddStat(branch, column, amount, kind);
  }
  TMonitorStats& Stats() const { return *stats_; }
  const std::shared_ptr<TMonitorStats>& SharedStats() const { return stats_; }
  void SetHostLogSink(TMonitorStats::THostLogSink sink) { stats_->SetHostLogSink(std::move(sink)); }
  void SetCaption(const std::string& caption);  // GBK
  std::string Caption() const;
  // GBK; "" (no monitor text of its own).
  std::string GetMonitorText() { return std::string(); }

  // The form's handlers.
  void Timer1Timer();
  void Timer2Timer();
  void Image1DblClick();
  void ProcessStatEvents();
  void RefreshGrid();
  void ShowRow(int i, TReqStateData& row);

  HWND Handle() const { return form_; }
  HWND Panel1() const { return panel1_; }
  HWND Panel2() const { return panel2_; }
  HWND Image1() const { return map_->ImageWindow(); }
  HWND StringGrid1() const { return grid_; }
  HWND StatusBar1() const { return status_; }
  TMonitorMapWin32& MapView() const { return *map_; }
  TMonitorMap* Map() const { return &map_->Map(); }
  bool GridVisible() const;
  // The grid's rows including the title row, and a cell's GBK text (row 0
  // the titles).
  int RowCount() const;
  std::string Cell(int column, int row) const;
  int ColWidth(int column) const;

 private:
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void FormCreate();
  void Layout();

  std::shared_ptr<TMonitorStats> stats_;
  HWND form_ = nullptr;
  HWND panel1_ = nullptr;
  HWND panel2_ = nullptr;
  HWND grid_ = nullptr;
  HWND status_ = nullptr;
  std::unique_ptr<TMonitorMapWin32> map_;
  int panel1_height_ = kMonitorForm.GraphPanelHeight;
  bool panel1_fills_ = false;
  std::uint32_t last_refresh_ = 0;
};

}  // namespace kestrel
