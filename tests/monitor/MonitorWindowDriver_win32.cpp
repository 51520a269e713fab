// The shared suite's adapter for the Win32 monitor window.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include "monitor/MonitorFormWin32.h"
#include "monitor/MonitorWindowDriver.h"

namespace kestrel::test {
namespace {

// Drives the Win32 form through its accessors and direct system calls. Place answers in screen
// coordinates for the form, its client area and its children, so their edges compare directly,
// while ImageSize and PictureSize carry only a size at 0,0. Messages are sent, not posted, so a
// handler has finished when the driver's call returns.
TPlace ScreenPlaceOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class TWin32MonitorWindowDriver : public TMonitorWindowDriver {
 public:
  TWin32MonitorWindowDriver() { ShowWindow(form_.Handle(), SW_SHOWNOACTIVATE); }

  void StopTimers() override {
    // KillTimer leaves a WM_TIMER that is already queued, which would still be dispatched if the
    // test pumped messages.
    KillTimer(form_.Handle(), TfrmKSTLMonitor::kTimer1);
    KillTimer(form_.Handle(), TfrmKSTLMonitor::kTimer2);
  }
  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) override {
    form_.AddStat(branch, column, amount, kind);
  }
  void Timer1Timer() override { form_.Timer1Timer(); }
  void Timer2Timer() override { form_.Timer2Timer(); }
  const TMonitorMap& Map() const override { return *form_.Map(); }
  int RowCount() const override { return form_.RowCount(); }
  std::string Cell(int column, int row) const override { return form_.Cell(column, row); }
  int ColWidth(int column) const override { return form_.ColWidth(column); }
  int TitleWidth(int column) const override {
    // Row 0 holds the titles in GBK, widened here for the list view. The width measured is that of
    // the text alone, without the column's padding.
    const std::wstring title = win32::Wide(form_.Cell(column, 0));
    return ListView_GetStringWidth(form_.StringGrid1(), title.c_str());
  }
  TPlace Place(TPart part) const override {
    switch (part) {
      case TPart::Form:
        return ScreenPlaceOf(form_.Handle());
      case TPart::Client: {
        RECT client = {};
        GetClientRect(form_.Handle(), &client);
        // Maps the rectangle as two points, its corners, from client to screen. For example,
        // 0,0,400,370 in a client area that starts at 103,130 becomes 103,130,503,500, and the
        // subtraction below gives 400 by 370 again.
        MapWindowPoints(form_.Handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
        return {client.left, client.top, client.right - client.left, client.bottom - client.top};
      }
      case TPart::Panel1:
        return ScreenPlaceOf(form_.Panel1());
      case TPart::Grid:
        return ScreenPlaceOf(form_.StringGrid1());
      case TPart::StatusBar:
        return ScreenPlaceOf(form_.StatusBar1());
    }
    return {};
  }
  bool GridVisible() const override { return form_.GridVisible(); }
  void Resize(int width, int height) override {
    // The flags make the system ignore the 0,0 position and the null window to insert after. Width
    // and height include the frame.
    SetWindowPos(form_.Handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }
  void DoubleClickGraph() override {
    // Takes the way of a real double click, through the graph's window procedure; Image1DblClick()
    // calls the form's handler directly. The point is in the graph's client coordinates.
    SendMessageW(form_.Image1(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(50, 50));
  }
  void Image1DblClick() override { form_.Image1DblClick(); }
  TPlace ImageSize() const override {
    RECT image = {};
    GetClientRect(form_.Image1(), &image);
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    return {0, 0, image.right, image.bottom};
  }
  TPlace PictureSize() const override {
    const TPixelBuffer& picture = form_.MapView().Picture();
    return {0, 0, picture.Width(), picture.Height()};
  }

 private:
  TfrmKSTLMonitor form_;
};

}  // namespace

std::unique_ptr<TMonitorWindowDriver> MakeMonitorWindowDriver() {
  return std::make_unique<TWin32MonitorWindowDriver>();
}

}  // namespace kestrel::test
