// The monitor window the host embeds: the per-second throughput graph in the
// upper half and the grid of counters per branch in the lower half. Worker
// threads report through AddStat (into the shared TMonitorStats); the
// window's timers fold the events into the grid and the graph.
//
// Thread safety: a widget of the window thread. Only AddStat, and the
// statistics object itself, may be used from other threads.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "monitor/MonitorStats.h"
#include "monitor/U_MoniBaseFrm.h"

class QStatusBar;

namespace kestrel {

class TImage;
class TMonitorMap;
class TMonitorMapView;
class TPanel;
class TStringGrid;

class TfrmKSTLMonitor : public TMoniBaseFrm {
 public:
  // `stats` is shared with whoever reports to it (the task controller); a
  // new one when null. The timers run from construction on, shown or not.
  explicit TfrmKSTLMonitor(QWidget* parent = nullptr,
                           std::shared_ptr<TMonitorStats> stats = nullptr);
  ~TfrmKSTLMonitor() override;
  TfrmKSTLMonitor(const TfrmKSTLMonitor&) = delete;
  TfrmKSTLMonitor& operator=(const TfrmKSTLMonitor&) = delete;

  // The process's window: made on the first call, with the caption
  // "鹰隼监控窗口", and freed when the application quits (or with the widget
  // the host embeds it in); later calls return the same window. Destroying
  // it clears the reference. Window thread only.
  static TfrmKSTLMonitor* CreateOrReuse();
  static TfrmKSTLMonitor* Instance();

  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) noexcept {
    stats_->AddStat(branch, column, amount, kind);
  }
  TMonitorStats& Stats() const { return *stats_; }
  const std::shared_ptr<TMonitorStats>& SharedStats() const { return stats_; }
  // Where the window's host-log lines go (the task sends them with its host record).
  void SetHostLogSink(TMonitorStats::THostLogSink sink) { stats_->SetHostLogSink(std::move(sink)); }
  // GBK.
  void SetCaption(const std::string& caption);
  std::string Caption() const;

  // The form's handlers.
  void Timer1Timer();
  void Timer2Timer();
  void Image1DblClick();
  void ProcessStatEvents();
  void RefreshGrid();
  void ShowRow(int i, TReqStateData& row);

  TPanel* Panel1() const { return panel1_; }
  TPanel* Panel2() const { return panel2_; }
  TImage* Image1() const { return image1_; }
  TStringGrid* StringGrid1() const { return string_grid1_; }
  QStatusBar* StatusBar1() const { return status_bar1_; }
  QTimer* Timer1() const { return timer1_; }
  QTimer* Timer2() const { return timer2_; }
  TMonitorMap* Map() const;
  TMonitorMapView* MapView() const { return map_; }

  // The graph's help text: thirteen lines joined by CR LF.
  static std::string HelpText();

 private:
  void FormCreate();

  std::shared_ptr<TMonitorStats> stats_;
  TPanel* panel1_;
  TPanel* panel2_;
  TImage* image1_;
  TStringGrid* string_grid1_;
  QStatusBar* status_bar1_;
  QTimer* timer1_;
  QTimer* timer2_;
  TMonitorMapView* map_ = nullptr;
  std::uint32_t last_refresh_ = 0;
};

}  // namespace kestrel
