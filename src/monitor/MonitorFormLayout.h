// The monitor window's layout as data, read by the Qt and the Win32 window:
// the form's size and caption, the graph's panel at the top (Panel1, with
// Panel2 lowered inside its border and Image1 filling that), the grid of
// counters per branch below it with its columns, the status bar's panels at
// the bottom, and the two timers.
//
// Thread safety: constant data and plain functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "monitor/MonitorStats.h"

namespace kestrel {

struct TMonitorFormLayout {
  int Width;
  int Height;
  const char* Caption;   // UTF-8, as every text here
  int GraphPanelHeight;  // Panel1 while the grid shows
  int GraphPanelBorder;  // between Panel1 and Panel2
  const char* GraphHint;
  int StatusPanels;
  int StatusPanelWidth;
  unsigned PlotIntervalMs;      // Timer1: one second of the graph
  unsigned FoldIntervalMs;      // Timer2: the statistics' events folded
  std::uint32_t GridRefreshMs;  // at most this often the grid is written
};
inline constexpr TMonitorFormLayout kMonitorForm{
    .Width = 407,
    .Height = 405,
    .Caption = "鹰隼监控窗口",
    .GraphPanelHeight = 178,
    .GraphPanelBorder = 5,
    .GraphHint = "每秒种的委托、确认、成交笔数以及未处理的确认和成交数",
    .StatusPanels = 2,
    .StatusPanelWidth = 150,
    .PlotIntervalMs = 1000,
    .FoldIntervalMs = 300,
    .GridRefreshMs = 1000,
};

// The grid's columns: the title row's text and the width (0: the grid's own).
struct TMonitorGridColumn {
  const char* Title;
  int Width;
};
inline constexpr int kMonitorGridColumns = 5;
std::span<const TMonitorGridColumn, kMonitorGridColumns> MonitorGridColumns();
// A branch's row of the grid, column by column (GBK).
std::array<std::string, kMonitorGridColumns> MonitorGridCells(const TReqStateData& row);

}  // namespace kestrel
