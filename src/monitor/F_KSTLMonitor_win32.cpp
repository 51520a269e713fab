#include <string>
#include <utility>
#include <vector>

#include "monitor/MonitorFormWin32.h"
#include "monitor/MonitorHelpText.h"
#include "monitor/MonitorSeries.h"
#include "monitor/MonitorTime.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr const TMonitorFormLayout& kLayout = kMonitorForm;
constexpr int kFormWidth = kLayout.Width;
constexpr int kFormHeight = kLayout.Height;
constexpr int kDefaultColumnWidth = 64;
constexpr int kTitlePadding = 16;  // the header's margins around a title
constexpr int kImageId = 101;
constexpr int kGridId = 102;
constexpr int kStatusId = 103;

TfrmKSTLMonitor* g_monitor_window = nullptr;

// A panel's border width, kept with the window.
constexpr wchar_t kBorderProperty[] = L"KestrelPanelBorder";

}  // namespace

TfrmKSTLMonitor::TfrmKSTLMonitor(std::shared_ptr<TMonitorStats> stats)
    : stats_(stats != nullptr ? std::move(stats) : std::make_shared<TMonitorStats>()) {
  win32::InitCommonControlsOnce();
  const wchar_t* form_class = win32::RegisterClassOnce(L"KestrelMonitorForm", FormProc);
  const wchar_t* panel_class = win32::RegisterClassOnce(L"KestrelPanel", PanelProc);
  const POINT at = win32::CentredOnDesktop(kFormWidth, kFormHeight);
  form_ = CreateWindowExW(0, form_class, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, at.x, at.y,
                          kFormWidth, kFormHeight, nullptr, nullptr, win32::ModuleInstance(), this);
  panel1_ = CreateWindowExW(0, panel_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                            kFormWidth, kLayout.GraphPanelHeight, form_, nullptr,
                            win32::ModuleInstance(), nullptr);
  SetPropW(panel1_, kBorderProperty,
           reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kLayout.GraphPanelBorder)));
  panel2_ =
      CreateWindowExW(WS_EX_CLIENTEDGE, panel_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                      0, 0, 0, 0, panel1_, nullptr, win32::ModuleInstance(), nullptr);
  map_ = std::make_unique<TMonitorMapWin32>(panel2_, form_, kImageId);
  map_->SetHint(platform::Utf8ToGbk(kLayout.GraphHint));
  map_->OnDblClick = [this] { Image1DblClick(); };

  grid_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                          0, 0, form_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kGridId)),
                          win32::ModuleInstance(), nullptr);
  ListView_SetExtendedListViewStyle(grid_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  ListView_SetBkColor(grid_, RGB(255, 255, 255));
  ListView_SetTextBkColor(grid_, RGB(255, 255, 255));

  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, form_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)),
                            win32::ModuleInstance(), nullptr);
  std::vector<int> parts;  // each part's right edge
  for (int i = 1; i <= kLayout.StatusPanels; ++i) parts.push_back(i * kLayout.StatusPanelWidth);
  SendMessageW(status_, SB_SETPARTS, parts.size(), reinterpret_cast<LPARAM>(parts.data()));

  win32::SetFontDeep(form_, win32::FormFont());
  FormCreate();
  Layout();

  SetTimer(form_, kTimer1, kLayout.PlotIntervalMs, nullptr);
  SetTimer(form_, kTimer2, kLayout.FoldIntervalMs, nullptr);
}

TfrmKSTLMonitor::~TfrmKSTLMonitor() {
  KillTimer(form_, kTimer1);
  KillTimer(form_, kTimer2);
  map_.reset();  // before the panels it draws in
  // Detaches the object first, so messages sent while DestroyWindow takes down the form no longer
  // reach it. The child windows go with the form.
  SetWindowLongPtrW(form_, GWLP_USERDATA, 0);
  DestroyWindow(form_);
  if (g_monitor_window == this) g_monitor_window = nullptr;
}

void TfrmKSTLMonitor::FormCreate() {
  for (int c = 0; c < kMonitorGridColumns; ++c) {
    std::wstring title = win32::WideUtf8(MonitorGridColumns()[c].Title);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = title.data();
    // A title is shown whole: the column at least as wide as its title.
    const int title_width = ListView_GetStringWidth(grid_, title.c_str()) + kTitlePadding;
    column.cx = title_width > kDefaultColumnWidth ? title_width : kDefaultColumnWidth;
    column.iSubItem = c;
    ListView_InsertColumn(grid_, c, &column);
  }
  // Two rows: the titles and one empty row.
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<wchar_t*>(L"");
  ListView_InsertItem(grid_, &item);

  TMonitorMap& map = map_->Map();
  AddMonitorSeries(map);
  for (int c = 0; c < kMonitorGridColumns; ++c) {
    if (MonitorGridColumns()[c].Width != 0)
      ListView_SetColumnWidth(grid_, c, MonitorGridColumns()[c].Width);
  }
  map.SetHelpText(MonitorHelpText());
}

TfrmKSTLMonitor* TfrmKSTLMonitor::Instance() { return g_monitor_window; }

void TfrmKSTLMonitor::ReleaseInstance() {
  // The reference is cleared before anything is destroyed, so Instance already returns null while
  // the window is going away.
  TfrmKSTLMonitor* const window = std::exchange(g_monitor_window, nullptr);
  if (window == nullptr) return;
  // A window already gone with the host's window that held it leaves only memory.
  if (!IsWindow(window->form_) || win32::OwnedByThisThread(window->form_)) {
    delete window;
  } else {
    // DestroyWindow fails on a thread that did not create the window, so a delete here would free
    // the object and leave its window standing. The object is therefore not deleted on this path.
    win32::LeaveToItsThread(window->form_);
  }
}

TfrmKSTLMonitor* TfrmKSTLMonitor::CreateOrReuse() {
  if (g_monitor_window != nullptr) return g_monitor_window;
  auto* window = new TfrmKSTLMonitor();
  window->SetCaption(platform::Utf8ToGbk(kLayout.Caption));
  g_monitor_window = window;
  return window;
}

void TfrmKSTLMonitor::SetCaption(const std::string& caption) {
  win32::SetWindowTextGbk(form_, caption);
}

std::string TfrmKSTLMonitor::Caption() const { return win32::WindowTextGbk(form_); }

bool TfrmKSTLMonitor::GridVisible() const {
  // Reads the grid's own style bit. IsWindowVisible would also answer false while the form is
  // hidden, and a double click would then take the wrong branch.
  return (GetWindowLongW(grid_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TfrmKSTLMonitor::Layout() {
  RECT client = {};
  GetClientRect(form_, &client);
  SendMessageW(status_, WM_SIZE, 0, 0);  // the status bar places itself at the bottom
  RECT status = {};
  // Measured after WM_SIZE, when the bar has its final size. The rectangle is in screen
  // coordinates, so only the difference of its edges is used.
  GetWindowRect(status_, &status);
  const int bottom = client.bottom - (status.bottom - status.top);
  if (panel1_fills_) {
    MoveWindow(panel1_, 0, 0, client.right, bottom, TRUE);
  } else {
    // The panel is capped at the room above the status bar. With bottom at 344 and a panel height
    // of 178 the grid gets 166 pixels; with bottom at 150 the panel takes all and the grid gets 0.
    const int height = panel1_height_ < bottom ? panel1_height_ : bottom;
    MoveWindow(panel1_, 0, 0, client.right, height, TRUE);
    MoveWindow(grid_, 0, height, client.right, bottom - height, TRUE);
  }
}

void TfrmKSTLMonitor::Timer1Timer() {
  PlotSecond(map_->Map(), stats_->TakeSecond(), DateTimeFromLocal(platform::LocalNow()));
}

void TfrmKSTLMonitor::Timer2Timer() {
  KillTimer(form_, kTimer2);
  struct Restart {
    HWND form;
    ~Restart() { SetTimer(form, kTimer2, kLayout.FoldIntervalMs, nullptr); }
  } restart{form_};
  ProcessStatEvents();
  if (platform::TicksSince(last_refresh_) > kLayout.GridRefreshMs) {
    last_refresh_ = platform::GetTickCount();
    RefreshGrid();
  }
}

void TfrmKSTLMonitor::ProcessStatEvents() {
  // Between events the window handles its messages, so that a large backlog
  // does not freeze the host.
  stats_->ProcessStatEvents([folded = 0]() mutable {
    // Only timer 2 is stopped during a fold, so a pumped tick of timer 1 can still plot its second
    // in the middle of it.
    if (folded++ % TMonitorStats::kEventsPerMessageLook == 0) win32::PumpMessages();
  });
}

void TfrmKSTLMonitor::RefreshGrid() {
  stats_->RefreshGrid([this](int i, TReqStateData& row) { ShowRow(i, row); });
}

void TfrmKSTLMonitor::ShowRow(int i, TReqStateData& row) {
  while (ListView_GetItemCount(grid_) < i + 1) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(grid_);
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(grid_, &item);
  }
  const auto cells = MonitorGridCells(row);
  for (int c = 0; c < kMonitorGridColumns; ++c) {
    std::wstring text = win32::Wide(cells[c]);
    ListView_SetItemText(grid_, i, c, text.data());
  }
  row.shown = true;
}

int TfrmKSTLMonitor::RowCount() const { return ListView_GetItemCount(grid_) + 1; }

std::string TfrmKSTLMonitor::Cell(int column, int row) const {
  // The buffer starts zeroed, so a failed query yields an empty string. Text that does not fit is
  // cut short.
  wchar_t text[256] = {};
  if (row == 0) {
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = 255;
    ListView_GetColumn(grid_, column, &c);
  } else {
    ListView_GetItemText(grid_, row - 1, column, text, 255);
  }
  return win32::GbkOf(text);
}

int TfrmKSTLMonitor::ColWidth(int column) const { return ListView_GetColumnWidth(grid_, column); }

void TfrmKSTLMonitor::Image1DblClick() {
  if (GridVisible()) {
    ShowWindow(grid_, SW_HIDE);
    panel1_fills_ = true;
  } else {
    RECT outer = {};
    GetWindowRect(form_, &outer);
    panel1_fills_ = false;
    // Half of the outer height, caption and frame included: 202 for a form of 405. Layout caps it
    // if the client area is too low.
    panel1_height_ = (outer.bottom - outer.top) / 2;
    ShowWindow(grid_, SW_SHOW);
  }
  Layout();
}

LRESULT CALLBACK TfrmKSTLMonitor::FormProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  return win32::CatchInProcedure("TfrmKSTLMonitor::FormProc", [&]() -> LRESULT {
    auto* self = win32::WindowObject<TfrmKSTLMonitor>(window, message, lparam);
    if (self != nullptr && self->form_ == window) {
      switch (message) {
        case WM_SIZE:
          if (self->map_ != nullptr) self->Layout();
          return 0;
        case WM_TIMER:
          if (wparam == kTimer1) {
            self->Timer1Timer();
          } else if (wparam == kTimer2) {
            self->Timer2Timer();
          }
          return 0;
        case WM_CLOSE:  // the host owns the window's life: closing hides it
          ShowWindow(window, SW_HIDE);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

// A panel: its one child fills it inside its border.
LRESULT CALLBACK TfrmKSTLMonitor::PanelProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  return win32::CatchInProcedure("TfrmKSTLMonitor::PanelProc", [&]() -> LRESULT {
    if (message == WM_SIZE) {
      const int border =
          static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(window, kBorderProperty)));
      RECT client = {};
      GetClientRect(window, &client);
      if (HWND child = GetWindow(window, GW_CHILD)) {
        const int width = client.right - 2 * border;
        const int height = client.bottom - 2 * border;
        MoveWindow(child, border, border, width > 0 ? width : 0, height > 0 ? height : 0, TRUE);
      }
      return 0;
    }
    if (message == WM_NCDESTROY) RemovePropW(window, kBorderProperty);
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

}  // namespace kestrel
