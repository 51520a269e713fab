/*
 * Shows the graph in a plain Win32 child window. Proc receives the window's messages and passes
 * mouse moves and resizes to map_; the graph draws into picture_ and calls Invalidate, and the
 * next WM_PAINT blits that buffer. The pop-up menu is built afresh for each opening, and the
 * chosen tag goes to MenuClick, whose dialogs come from DefaultShell. Text is drawn by GDI on a
 * small bitmap and copied into the buffer, since the picture is plain memory without a device
 * context.
 */
#include "monitor/MonitorMapWin32.h"

#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstring>
#include <stdexcept>

#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr int kHelpWidth = 450;
constexpr int kHelpHeight = 460;
constexpr int kHelpPanelHeight = 31;
constexpr int kHelpButtonWidth = 75;
constexpr int kHelpButtonHeight = 25;
constexpr int kHelpButtonRightGap = 10;
constexpr int kHelpButtonTop = 3;
constexpr int kHelpCloseId = 1;

BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top to bottom, as the buffer holds them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A DIB section of width × height and its pixels.
HBITMAP MakeDib(HDC dc, int width, int height, TColour** bits) {
  BITMAPINFO info = TopDownInfo(width, height);
  void* pixels = nullptr;
  // The pixel memory belongs to the bitmap and goes with DeleteObject. On failure both the bitmap
  // and *bits are null. A null dc will do, as DIB_RGB_COLORS takes no palette from it.
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  *bits = static_cast<TColour*>(pixels);
  return bitmap;
}

// Names the running program rather than the library: a null module means the process's executable.
// C:\Tools\Host.exe gives Host; a name with several dots loses the part after the last one.
std::wstring ApplicationTitle() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = path;
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos)
    name.erase(0, slash + 1);
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  return name;
}

}  // namespace

std::wstring SaveDialogFilter(const std::string& filter) {
  std::wstring wide = win32::Wide(filter);
  for (wchar_t& c : wide) {
    if (c == L'|') c = L'\0';
  }
  wide.push_back(L'\0');
  wide.push_back(L'\0');
  return wide;
}

// The font.

// The system's dialog font at 8 points, as the original's "Default" font,
// unless five digits of it do not fit left of the axis: then narrower
// glyphs of the same height, down to two thirds of their width.
TGdiFontDrawer::TGdiFontDrawer() : dc_(CreateCompatibleDC(nullptr)) {
  LOGFONTW log = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(log), &log);
  // A negative height asks for the character height without internal leading. At 96 dots per inch
  // this is 8 * 96 / 72, rounded to 11, so -11.
  log.lfHeight = -MulDiv(8, GetDeviceCaps(dc_, LOGPIXELSY), 72);
  log.lfWidth = 0;
  log.lfQuality = NONANTIALIASED_QUALITY;
  font_ = CreateFontIndirectW(&log);
  old_font_ = SelectObject(dc_, font_);
  TEXTMETRICW natural = {};
  GetTextMetricsW(dc_, &natural);
  // Each round measures with the font now selected in dc_. With a natural average width of 6 it
  // tries 5 and 4 and stops before 3, since 3 * 3 is less than 6 * 2; the label may then still be
  // wider than the room.
  for (LONG width = natural.tmAveCharWidth - 1;
       TextWidth(kWidestAxisLabel) > kAxisLabelRoom && width * 3 >= natural.tmAveCharWidth * 2;
       --width) {
    log.lfWidth = width;
    HFONT narrower = CreateFontIndirectW(&log);
    SelectObject(dc_, narrower);
    // The old font is deleted after the new one is selected: a GDI object must not be deleted
    // while a device context holds it.
    DeleteObject(font_);
    font_ = narrower;
  }
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc_, &metrics);
  height_ = metrics.tmHeight;
}

TGdiFontDrawer::~TGdiFontDrawer() {
  SelectObject(dc_, old_font_);
  DeleteObject(font_);
  DeleteDC(dc_);
}

int TGdiFontDrawer::TextWidth(const std::string& text) const {
  const std::wstring wide = win32::Wide(text);
  SIZE size = {};
  GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

void TGdiFontDrawer::DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                                TColour colour) {
  const int width = TextWidth(text);
  if (width <= 0 || height_ <= 0 || picture.Empty()) return;
  TColour* bits = nullptr;
  HBITMAP cell = MakeDib(dc_, width, height_, &bits);
  if (cell == nullptr) return;
  // The cell takes the picture's pixels, GDI draws the glyphs on them, and
  // the cell goes back: pixels between the glyphs stay as they were.
  for (int row = 0; row < height_; ++row)
    for (int col = 0; col < width; ++col) bits[row * width + col] = picture.Pixel(x + col, y + row);
  HGDIOBJ old = SelectObject(dc_, cell);
  SetBkMode(dc_, TRANSPARENT);
  // COLORREF keeps red in its lowest byte, so the colour is taken apart and put together again.
  SetTextColor(dc_, RGB(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  const std::wstring wide = win32::Wide(text);
  TextOutW(dc_, 0, 0, wide.c_str(), static_cast<int>(wide.size()));
  // GDI may queue its calls; the glyphs must be in the bitmap before its memory is read directly.
  GdiFlush();
  for (int row = 0; row < height_; ++row)
    for (int col = 0; col < width; ++col)
      picture.SetPixel(x + col, y + row, bits[row * width + col]);
  SelectObject(dc_, old);
  DeleteObject(cell);
}

// The help window.

TMonitorHelpWindow::TMonitorHelpWindow() {
  const wchar_t* cls = win32::RegisterClassOnce(L"KestrelMonitorHelp", Proc);
  const POINT at = win32::CentredOnDesktop(kHelpWidth, kHelpHeight);
  window_ = CreateWindowExW(
      WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls, win32::WideUtf8("监控图形使用帮助").c_str(),
      WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, at.x, at.y, kHelpWidth, kHelpHeight,
      nullptr, nullptr, win32::ModuleInstance(), this);
  text_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", win32::WideUtf8("当前无帮助信息。").c_str(),
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 0, 0,
      window_, nullptr, win32::ModuleInstance(), nullptr);
  close_ = CreateWindowExW(0, L"BUTTON", win32::WideUtf8("关 闭").c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                           kHelpButtonWidth, kHelpButtonHeight, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kHelpCloseId)),
                           win32::ModuleInstance(), nullptr);
  win32::SetFontDeep(window_, win32::FormFont());
  Layout();
}

TMonitorHelpWindow::~TMonitorHelpWindow() {
  if (window_ != nullptr) {
    // Cut off first, so that messages sent during DestroyWindow find no object. The child windows
    // go with their parent.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void TMonitorHelpWindow::Show(const std::string& text) {
  win32::SetWindowTextGbk(text_, text);
  ShowWindow(window_, SW_SHOWNORMAL);
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TMonitorHelpWindow::Layout() {
  RECT client = {};
  GetClientRect(window_, &client);
  // With a client area of 434 by 421 the panel starts at 390, the text gets 434 by 390, and the
  // button sits at 349, 393. A window lower than the panel gives the text a height of 0.
  const int panel_top = client.bottom - kHelpPanelHeight;
  MoveWindow(text_, 0, 0, client.right, panel_top > 0 ? panel_top : 0, TRUE);
  MoveWindow(close_, client.right - kHelpButtonRightGap - kHelpButtonWidth,
             panel_top + kHelpButtonTop, kHelpButtonWidth, kHelpButtonHeight, TRUE);
}

LRESULT CALLBACK TMonitorHelpWindow::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return win32::CatchInProcedure("TMonitorHelpWindow::Proc", [&]() -> LRESULT {
    auto* self = win32::WindowObject<TMonitorHelpWindow>(window, message, lparam);
    if (self != nullptr) {
      switch (message) {
        case WM_SIZE:
          // WM_SIZE can arrive while the window is being created, before the text box exists.
          if (self->text_ != nullptr) self->Layout();
          return 0;
        case WM_COMMAND:
          if (LOWORD(wparam) == kHelpCloseId) ShowWindow(window, SW_HIDE);
          return 0;
        case WM_CLOSE:  // closing hides: the graph keeps its help window
          ShowWindow(window, SW_HIDE);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

// The image control and the graph.

TMonitorMapWin32::TMonitorMapWin32(HWND parent, HWND owner_form, int control_id)
    : owner_form_(owner_form) {
  win32::InitCommonControlsOnce();
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK. The black brush paints the
  // control while there is no picture.
  const wchar_t* cls = win32::RegisterClassOnce(L"KestrelGraphImage", Proc, CS_DBLCLKS,
                                                static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  image_ = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                           win32::ModuleInstance(), this);
  map_.SetShell(DefaultShell());
  // The window has to exist by now, since the graph may ask for its size as soon as it gets the
  // image.
  map_.SetImage(this);
}

TMonitorMapWin32::~TMonitorMapWin32() {
  map_.SetImage(nullptr);
  if (tooltip_ != nullptr) DestroyWindow(tooltip_);
  if (image_ != nullptr) {
    SetWindowLongPtrW(image_, GWLP_USERDATA, 0);
    DestroyWindow(image_);
  }
  for (HBITMAP bitmap : swatches_) DeleteObject(bitmap);
}

int TMonitorMapWin32::ImageWidth() const {
  RECT r = {};
  GetClientRect(image_, &r);
  return r.right;
}

int TMonitorMapWin32::ImageHeight() const {
  RECT r = {};
  GetClientRect(image_, &r);
  return r.bottom;
}

bool TMonitorMapWin32::OwnerHidden() const {
  // IsWindowVisible also looks at the parents, so a form embedded in a hidden host counts as
  // hidden.
  return owner_form_ != nullptr && !IsWindowVisible(owner_form_);
}

void TMonitorMapWin32::Invalidate() { InvalidateRect(image_, nullptr, FALSE); }

void TMonitorMapWin32::SetHint(const std::string& hint) {
  const bool first = tooltip_ == nullptr;
  if (first) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, image_,
                               nullptr, win32::ModuleInstance(), nullptr);
  }
  // The text is stored before the tooltip is told, and the tooltip is told at each change, because
  // assigning may move the buffer it points to.
  hint_ = win32::Wide(hint);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  // uId is a window handle, and the tooltip subclasses that window to see its mouse moves itself.
  // hwnd and uId together name the tool, so both must be the same when adding and when updating.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(image_);
  tool.uId = reinterpret_cast<UINT_PTR>(image_);
  tool.lpszText = hint_.data();
  SendMessageW(tooltip_, first ? TTM_ADDTOOLW : TTM_UPDATETIPTEXTW, 0,
               reinterpret_cast<LPARAM>(&tool));
}

void TMonitorMapWin32::Paint(HDC dc) {
  if (!picture_.Empty()) {
    const BITMAPINFO info = TopDownInfo(picture_.Width(), picture_.Height());
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(picture_.Width()),
                      static_cast<DWORD>(picture_.Height()), 0, 0, 0,
                      static_cast<UINT>(picture_.Height()), picture_.Data(), &info, DIB_RGB_COLORS);
  }
}

HBITMAP TMonitorMapWin32::SwatchBitmap(int series, bool checked) {
  // Bitmaps are made in pairs, plain then checked, for series that have none yet. Series 0 has
  // entries 0 and 1, series 3 has 6 and 7. A bitmap that could not be made is stored as null,
  // which keeps the later indexes right.
  while (static_cast<int>(swatches_.size()) < 2 * map_.Count()) {
    const int index = static_cast<int>(swatches_.size()) / 2;
    const TGroupInfo& s = map_.Series(index);
    const TPixelBuffer& swatch = swatches_.size() % 2 == 0 ? s.Swatch : s.CheckedSwatch;
    TColour* bits = nullptr;
    HBITMAP bitmap = MakeDib(nullptr, swatch.Width(), swatch.Height(), &bits);
    if (bitmap != nullptr)
      std::memcpy(bits, swatch.Data(), sizeof(TColour) * swatch.Width() * swatch.Height());
    swatches_.push_back(bitmap);
  }
  return swatches_[static_cast<std::size_t>(2 * series + (checked ? 1 : 0))];
}

HMENU TMonitorMapWin32::BuildPopupMenu() {
  const std::function<HMENU(const std::vector<TMenuEntry>&)> build =
      [&](const std::vector<TMenuEntry>& entries) {
        HMENU menu = CreatePopupMenu();
        for (const TMenuEntry& e : entries) {
          if (e.Caption == "-") {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
          }
          std::wstring text = win32::Wide(e.Caption);
          MENUITEMINFOW item = {};
          item.cbSize = sizeof(item);
          item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
          item.fType = MFT_STRING | (e.Series >= 0 ? MFT_RADIOCHECK : 0);
          item.fState = e.Checked ? MFS_CHECKED : MFS_UNCHECKED;
          item.wID = static_cast<UINT>(e.Tag);
          item.dwTypeData = text.data();
          // The sub-menu is attached even when its list is empty. DestroyMenu on the outer menu
          // destroys it too.
          if (e.Tag == TMonitorMap::kTagPrecise) {
            item.fMask |= MIIM_SUBMENU;
            item.hSubMenu = build(e.Items);
          }
          if (e.Series >= 0) {
            item.fMask |= MIIM_BITMAP;
            item.hbmpItem = SwatchBitmap(e.Series, e.Checked);
          }
          // The count as position appends the item. text may go afterwards, as Windows copies the
          // string, but the swatch bitmap stays ours to delete.
          InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &item);
        }
        return menu;
      };
  return build(map_.MenuEntries());
}

void TMonitorMapWin32::PopUp(int screen_x, int screen_y) {
  HMENU menu = BuildPopupMenu();
  // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND; 0 means nothing was chosen,
  // so a clickable item must not have the tag 0.
  const int tag =
      static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                      screen_x, screen_y, 0, image_, nullptr));
  DestroyMenu(menu);
  if (tag != 0) map_.MenuClick(tag);
}

TMonitorMapShell TMonitorMapWin32::DefaultShell() {
  // Looked up at each call, because the form can be put into another host window after the shell
  // is made.
  const auto owner = [this] { return GetAncestor(image_, GA_ROOT); };
  TMonitorMapShell shell;
  shell.ChooseSaveFile = [owner](const std::string& filter, const std::string& ext) {
    const std::wstring filters = SaveDialogFilter(filter);
    const std::wstring default_ext = win32::Wide(ext);
    // 1040 characters, filled with NUL: the empty string at the start means no proposed name. The
    // dialog writes the path here, and resize later cuts it at its NUL.
    std::wstring path(4 * MAX_PATH, L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner();
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrDefExt = default_ext.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory as it was. OFN_OVERWRITEPROMPT is left
    // out, as ConfirmOverwrite puts that question.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetSaveFileNameW(&dialog)) return std::string();
    path.resize(std::wcslen(path.c_str()));
    return win32::GbkOf(path);
  };
  shell.ConfirmOverwrite = [owner](const std::string& question, const std::string& title) {
    return MessageBoxW(owner(), win32::Wide(question).c_str(), win32::Wide(title).c_str(),
                       MB_YESNO | MB_ICONWARNING) == IDYES;
  };
  shell.OpenDocument = [](const std::string& path) {
    ShellExecuteW(nullptr, L"open", win32::Wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  };
  shell.ShowError = [owner](const std::string& message) {
    MessageBoxW(owner(), win32::Wide(message).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_ICONERROR);
  };
  shell.ShowHelp = [this](const std::string& text) { help_.Show(text); };
  return shell;
}

LRESULT CALLBACK TMonitorMapWin32::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return win32::CatchInProcedure("TMonitorMapWin32::Proc", [&]() -> LRESULT {
    auto* self = win32::WindowObject<TMonitorMapWin32>(window, message, lparam);
    // image_ is still null while CreateWindowExW runs, so the creation messages go to
    // DefWindowProcW and not to the graph, which has no image yet.
    if (self != nullptr && self->image_ == window) {
      switch (message) {
        case WM_PAINT: {
          PAINTSTRUCT ps;
          // BeginPaint is called even with an empty picture, since it validates the window;
          // otherwise WM_PAINT would keep coming.
          self->Paint(BeginPaint(window, &ps));
          EndPaint(window, &ps);
          return 0;
        }
        case WM_PRINTCLIENT:
          self->Paint(reinterpret_cast<HDC>(wparam));
          return 0;
        case WM_ERASEBKGND:
          if (!self->picture_.Empty()) return 1;  // the picture covers it
          break;
        case WM_SIZE:
          // The image fills its panel: a resize of the image is one of the panel.
          self->map_.ParentResize();
          return 0;
        case WM_MOUSEMOVE:
          // A request is good for one WM_MOUSELEAVE, which clears the flag, so the next move asks
          // again; a failed request is repeated too.
          if (!self->tracking_leave_) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window, 0};
            self->tracking_leave_ = TrackMouseEvent(&track) != FALSE;
          }
          self->map_.ImageMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
          return 0;
        case WM_MOUSELEAVE:
          // The tooltip hides by itself only on a later move over its tool;
          // a mouse that left the window altogether would leave it shown.
          self->tracking_leave_ = false;
          if (self->tooltip_ != nullptr) {
            SendMessageW(self->tooltip_, TTM_POP, 0, 0);
            ShowWindow(self->tooltip_, SW_HIDE);  // also one its control no longer tracks
          }
          return 0;
        case WM_LBUTTONDBLCLK:
          if (self->OnDblClick) self->OnDblClick();
          return 0;
        case WM_CONTEXTMENU: {
          // The macros keep the sign: on a screen left of or above the main one the coordinates
          // are negative, which LOWORD would turn into large positive ones.
          int x = GET_X_LPARAM(lparam);
          int y = GET_Y_LPARAM(lparam);
          if (x == -1 && y == -1) {  // from the keyboard: at the control's corner
            POINT corner = {0, 0};
            ClientToScreen(window, &corner);
            x = corner.x;
            y = corner.y;
          }
          self->PopUp(x, y);
          return 0;
        }
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

}  // namespace kestrel
