// The monitor window as the tests drive it, the same for the Qt and the
// Win32 window: the shared suite (MonitorWindowSuite.cpp) runs against
// whichever window the build links, through this small adapter. Texts GBK.
//
// Thread safety: the window thread, except AddStat (any thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "monitor/MonitorMapUnit.h"

namespace kestrel::test {

// A part's place, in pixels; only places of one window compare.
struct TPlace {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Bottom() const { return Top + Height; }
};

class TMonitorWindowDriver {
 public:
  // Form: the window with its frame; Client: inside the frame.
  enum class TPart { Form, Client, Panel1, Grid, StatusBar };

  virtual ~TMonitorWindowDriver() = default;
  // The window's timers stop; the test runs their handlers itself.
  virtual void StopTimers() = 0;
  virtual void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
                       std::int32_t kind) = 0;
  virtual void Timer1Timer() = 0;  // one second of the graph
  virtual void Timer2Timer() = 0;  // the events folded, the grid refreshed
  virtual const TMonitorMap& Map() const = 0;
  // The grid's rows including the title row, and a cell (row 0 the titles).
  virtual int RowCount() const = 0;
  virtual std::string Cell(int column, int row) const = 0;
  virtual int ColWidth(int column) const = 0;
  // The width the title of `column` needs to show whole.
  virtual int TitleWidth(int column) const = 0;
  virtual TPlace Place(TPart part) const = 0;
  virtual bool GridVisible() const = 0;
  // The window's size as the system sets it.
  virtual void Resize(int width, int height) = 0;
  // The operator double-clicks the graph.
  virtual void DoubleClickGraph() = 0;
  virtual void Image1DblClick() = 0;
  // The graph's control and the picture it shows: the same size.
  virtual TPlace ImageSize() const = 0;
  virtual TPlace PictureSize() const = 0;
};

// A new window of this build's front end, shown without taking the focus.
std::unique_ptr<TMonitorWindowDriver> MakeMonitorWindowDriver();

}  // namespace kestrel::test
