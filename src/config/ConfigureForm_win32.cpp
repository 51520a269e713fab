#include "config/ConfigureFormWin32.h"
// After windows.h (through the form's header), which they build on.
#include <objbase.h>
#include <shlobj.h>

#include <exception>
#include <vector>

#include "config/ConfigError.h"
#include "db/HostRecord.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr int kClientWidth = kConfigureFormWidth;
constexpr int kClientHeight = kConfigureFormHeight;
constexpr int kLabelHeight = 14;
constexpr int kLabelSpacing = 2;
// Used both for computing the outer size and for creating the window. The two uses must agree, or
// the client area is no longer 554 by 361 and the fixed coordinates below do not fit.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT tells the dialog keyboard handling to look among a window's children when
// Tab moves the focus. The page carries it too.
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

const TUpDownRange& RangeOf(int up_down) {
  return *ConfigureControl(static_cast<TConfigureControlId>(up_down)).Range;
}

UINT BoxIcon(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::Information:
      return MB_ICONINFORMATION;
    case TMessageIcon::Warning:
      return MB_ICONWARNING;
    case TMessageIcon::Error:
      return MB_ICONERROR;
    case TMessageIcon::None:
      break;
  }
  return 0;
}

// True when focus moves to `next`, a control of the same form: leaving an
// edit for a message box or another application is no exit from it.
bool FocusStaysInForm(HWND edit, HWND next) {
  // GA_ROOT follows parents, not owners, so a message box owned by the form is a root of its own
  // and does not count as the form. `next` is null when no window of this thread takes the focus.
  return next != nullptr && GetAncestor(next, GA_ROOT) == GetAncestor(edit, GA_ROOT);
}

}  // namespace

TConfigureShellWin32 DefaultConfigureShellWin32() {
  TConfigureShellWin32 shell;
  shell.ShowMessage = [](HWND parent, const std::string& text, const std::string& caption,
                         TMessageIcon icon) {
    MessageBoxW(parent, win32::Wide(text).c_str(), win32::Wide(caption).c_str(),
                MB_OK | MB_TOPMOST | BoxIcon(icon));
  };
  shell.Ask = [](HWND parent, const std::string& text, const std::string& caption) {
    return MessageBoxW(parent, win32::Wide(text).c_str(), win32::Wide(caption).c_str(),
                       MB_YESNO | MB_DEFBUTTON2 | MB_TOPMOST | MB_ICONQUESTION) == IDYES;
  };
  shell.ChooseDirectory = [](HWND parent, const std::string& title) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring wide_title = win32::Wide(title);
    BROWSEINFOW browse = {};
    browse.hwndOwner = parent;
    browse.pidlRoot = nullptr;  // the desktop
    browse.lpszTitle = wide_title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    std::string chosen;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&browse)) {
      wchar_t path[MAX_PATH] = {};
      if (SHGetPathFromIDListW(list, path)) chosen = win32::GbkOf(path);
      CoTaskMemFree(list);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
  };
  return shell;
}

TTConfigureForm::TTConfigureForm(TConfigureShellWin32 shell)
    : shell_(std::move(shell)), config_(std::make_unique<TConfig>()) {}

TTConfigureForm::~TTConfigureForm() {
  // ShowModal destroys its own window and clears form_, so this applies to a form that was created
  // but whose modal run did not end. The back pointer goes first, so that messages sent during
  // destruction find no object in FormProc.
  if (form_ != nullptr) {
    SetWindowLongPtrW(form_, GWLP_USERDATA, 0);
    DestroyWindow(form_);
  }
}

HWND TTConfigureForm::Control(TControl id) const {
  // The page is the tab control's child, so the tab control is reached as its parent. The controls
  // with the other ids are direct children of the page, which is where GetDlgItem searches.
  if (id == kPageControl) return GetParent(page_);
  return GetDlgItem(page_, id);
}

void TTConfigureForm::Create(HWND owner) {
  if (form_ != nullptr) return;
  win32::InitCommonControlsOnce();
  const wchar_t* form_class = win32::RegisterClassOnce(L"KestrelConfigureForm", FormProc);
  RECT outer = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&outer, kFormStyle, FALSE, kFormExStyle);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const POINT at = win32::CentredOnDesktop(width, height);
  form_ = CreateWindowExW(kFormExStyle, form_class, win32::WideUtf8(kConfigureFormCaption).c_str(),
                          kFormStyle, at.x, at.y, width, height, owner, nullptr,
                          win32::ModuleInstance(), this);
  CreateControls();
  win32::SetFontDeep(form_, win32::FormFont());
}

void TTConfigureForm::CreateControls() {
  HINSTANCE instance = win32::ModuleInstance();
  HWND tab = CreateWindowExW(
      0, WC_TABCONTROLW, L"",
      WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | TCS_BUTTONS | TCS_FLATBUTTONS, 0, 0, kClientWidth,
      kClientHeight, form_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPageControl)), instance,
      nullptr);
  std::wstring tab_text = win32::WideUtf8(kConfigurePageCaption);
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = tab_text.data();
  TabCtrl_InsertItem(tab, 0, &item);
  SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(win32::FormFont()), FALSE);
  RECT page = {0, 0, kClientWidth, kClientHeight};
  TabCtrl_AdjustRect(tab, FALSE, &page);
  const wchar_t* page_class = win32::RegisterClassOnce(L"KestrelConfigurePage", PageProc);
  page_ = CreateWindowExW(WS_EX_CONTROLPARENT, page_class, L"", WS_CHILD | WS_VISIBLE, page.left,
                          page.top, page.right - page.left, page.bottom - page.top, tab, nullptr,
                          instance, this);

  const auto add = [&](const wchar_t* cls, const std::wstring& text, DWORD style, TConfigureRect r,
                       int id = 0, DWORD ex_style = 0) {
    return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.Left,
                           r.Top, r.Width, r.Height, page_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  const auto label = [&](const char* text, int x, int y) {
    const std::wstring wide = win32::WideUtf8(text);
    HDC dc = GetDC(form_);
    HGDIOBJ old = SelectObject(dc, win32::FormFont());
    SIZE size = {};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(form_, dc);
    add(L"STATIC", wide, SS_LEFT, {x, y, size.cx + 2, kLabelHeight});
  };
  const auto edit = [&](int id, TConfigureRect r) {
    HWND e = add(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, r, id, WS_EX_CLIENTEDGE);
    SetWindowSubclass(e, EditProc, static_cast<UINT_PTR>(id), reinterpret_cast<DWORD_PTR>(this));
  };

  // Every control is a child of the page, placed through its containers (a
  // group box does not pass on what its children report).
  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    const TConfigureRect r = PlaceOnPage(row);
    switch (row.Kind) {
      case TConfigureControlKind::Panel:
        add(L"STATIC", L"", SS_ETCHEDFRAME, r, row.Id);
        break;
      case TConfigureControlKind::Group:
        add(L"BUTTON", win32::WideUtf8(row.Caption), BS_GROUPBOX, r, row.Id);
        break;
      case TConfigureControlKind::Label:
        label(row.Caption, r.Left, r.Top);
        break;
      case TConfigureControlKind::LabeledEdit:
        label(row.Caption, r.Left, r.Top - kLabelSpacing - kLabelHeight);
        edit(row.Id, r);
        break;
      case TConfigureControlKind::Edit:
        edit(row.Id, r);
        break;
      case TConfigureControlKind::UpDown: {
        // Aligned to its edit's right end, inside the edit's place.
        HWND ud = add(UPDOWN_CLASSW, L"",
                      UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                      {0, 0, r.Width, r.Height}, row.Id);
        SendMessageW(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page_, row.Associate)),
                     0);
        SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(row.Range->Min),
                     static_cast<LPARAM>(row.Range->Max));
        SendMessageW(ud, UDM_SETPOS32, 0, row.Range->Initial);
        break;
      }
      case TConfigureControlKind::Button:
        add(L"BUTTON", win32::WideUtf8(row.Caption), WS_TABSTOP | BS_PUSHBUTTON, r, row.Id);
        break;
    }
  }
}

namespace {
// The slots follow the order of the initial values of positions_: time-out 0, sent pause 1, idle
// pause 2. Changing one order without the other would swap the settings.
int PositionSlot(int up_down) {
  return up_down == TTConfigureForm::kCommTimeOutUpDown     ? 0
         : up_down == TTConfigureForm::kEntSendedWaitUpDown ? 1
                                                            : 2;
}
}  // namespace

int TTConfigureForm::Position(TControl up_down) const { return positions_[PositionSlot(up_down)]; }

// Clamps first and then updates positions_ and the control together, so that the stored number and
// the one on screen agree.
void TTConfigureForm::SetPosition(TControl up_down, int position) {
  position = ClampPosition(position, RangeOf(up_down));
  positions_[PositionSlot(up_down)] = position;
  // The up-down writes its position into its edit.
  SendMessageW(Control(up_down), UDM_SETPOS32, 0, position);
}

// Asks each up-down for its buddy instead of keeping a second table of pairs. Null means that the
// edit holds no number, as with the addresses and directories.
HWND TTConfigureForm::UpDownOf(HWND edit) const {
  for (TControl ud : {kCommTimeOutUpDown, kEntSendedWaitUpDown, kNoEntWaitUpDown}) {
    if (reinterpret_cast<HWND>(SendMessageW(Control(ud), UDM_GETBUDDY, 0, 0)) == edit)
      return Control(ud);
  }
  return nullptr;
}

TConfigureControls TTConfigureForm::Controls() const {
  TConfigureControls c;
  c.HostIp = win32::WindowTextGbk(Control(kHostIp));
  c.HostPort = win32::WindowTextGbk(Control(kHostPort));
  c.BakServer = win32::WindowTextGbk(Control(kBakServer));
  // Taken from positions_, so a number still being typed is not part of the result until its edit
  // has been left.
  c.CommTimeOut = Position(kCommTimeOutUpDown);
  c.EntSendedWait = Position(kEntSendedWaitUpDown);
  c.NoEntWait = Position(kNoEntWaitUpDown);
  c.Request = win32::WindowTextGbk(Control(kRequest));
  c.Response = win32::WindowTextGbk(Control(kResponse));
  c.BD = win32::WindowTextGbk(Control(kBD));
  return c;
}

void TTConfigureForm::FormShow() {
  if (TaskRecord == nullptr) throw ConfigError(GBK("配置窗口没有任务记录"));
  // Loaded aside, so that a failing load leaves the record and the controls as they were.
  TConfig loaded = *config_;
  try {
    LoadTaskConfig(loaded, *TaskRecord);
  } catch (...) {
    loaded_ = false;
    shown_after_load_ = Controls();
    throw;
  }
  loaded_ = true;
  *config_ = loaded;
  const TConfigureControls c = ControlsFromConfig(*config_);
  win32::SetWindowTextGbk(Control(kHostIp), c.HostIp);
  win32::SetWindowTextGbk(Control(kHostPort), c.HostPort);
  win32::SetWindowTextGbk(Control(kBakServer), c.BakServer);
  SetPosition(kEntSendedWaitUpDown, c.EntSendedWait);
  SetPosition(kNoEntWaitUpDown, c.NoEntWait);
  SetPosition(kCommTimeOutUpDown, c.CommTimeOut);
  win32::SetWindowTextGbk(Control(kRequest), c.Request);
  win32::SetWindowTextGbk(Control(kResponse), c.Response);
  win32::SetWindowTextGbk(Control(kBD), c.BD);
  shown_after_load_ = Controls();
}

// Only decides on the key. EditProc drops it when it comes back as 0.
void TTConfigureForm::edtKeyPress(HWND, wchar_t& Key) {
  if (!NumericKeyKept(static_cast<char32_t>(Key))) Key = 0;
}

// Turns typed text into a position. PositionAfterExit gets the text, the last accepted position
// and the range, and SetPosition writes the outcome back into the edit, replacing what was typed.
void TTConfigureForm::edtExit(HWND Sender) {
  HWND up_down = UpDownOf(Sender);
  if (up_down == nullptr) return;
  const auto id = static_cast<TControl>(GetDlgCtrlID(up_down));
  SetPosition(id, PositionAfterExit(win32::WindowTextGbk(Sender), Position(id), RangeOf(id)));
}

// Directories are chosen only with the "..." buttons.
void TTConfigureForm::edtrequestKeyPress(HWND, wchar_t& Key) { Key = 0; }
void TTConfigureForm::edtresponseKeyPress(HWND, wchar_t& Key) { Key = 0; }
void TTConfigureForm::edtbdKeyPress(HWND, wchar_t& Key) { Key = 0; }

void TTConfigureForm::SelectDirectory(TControl edit) {
  const std::string chosen = shell_.ChooseDirectory(form_, "Select a directory");
  // Setting the text sends no WM_CHAR, so it gets past the key handlers that discard typing in
  // these edits. An empty result leaves the previous directory in place.
  if (!chosen.empty()) win32::SetWindowTextGbk(Control(edit), chosen);
}

void TTConfigureForm::btnSelectRequestDirClick() { SelectDirectory(kRequest); }
void TTConfigureForm::btnSelectResponseDirClick() { SelectDirectory(kResponse); }
void TTConfigureForm::btnSelectBDDirClick() { SelectDirectory(kBD); }

// Tests the values now in the controls, not those in config_, so a connection can be tried before
// it is saved.
void TTConfigureForm::btntestClick() {
  if (TaskRecord == nullptr) throw ConfigError(GBK("配置窗口没有任务记录"));
  const TConnectionTestResult result =
      TestConnection(Controls(), static_cast<std::int32_t>(TaskNumberOf(*TaskRecord)));
  Prompt(result.Text, result.Icon);
  // The focus moves after the message box has closed, since closing it hands the focus back to the
  // form. A result that names neither edit leaves the focus alone.
  HWND focus = result.Focus == TConnectionTestResult::TFocus::HostIp     ? Control(kHostIp)
               : result.Focus == TConnectionTestResult::TFocus::HostPort ? Control(kHostPort)
                                                                         : nullptr;
  if (focus != nullptr && IsWindowEnabled(focus) && IsWindowVisible(focus)) SetFocus(focus);
}

void TTConfigureForm::btn1Click() {
  if (TaskRecord == nullptr) throw ConfigError(GBK("配置窗口没有任务记录"));
  switch (ConfirmStep(loaded_, shown_after_load_, Controls())) {
    case TConfirmStep::CloseWithoutSaving:
      modal_result_ = TModalResult::Cancel;
      return;
    case TConfirmStep::AskFirst:
      if (!shell_.Ask(form_, GBK(kUnloadedSaveQuestion), GBK("提示"))) return;
      break;
    case TConfirmStep::Save:
      break;
  }
  *config_ = ConfigFromControls(*config_, Controls());
  SaveTaskConfig(*config_, *TaskRecord);
  modal_result_ = TModalResult::Ok;
}

// Destroys nothing itself: the loop in ShowModal sees the result once the current message has been
// handled, and takes the window down.
void TTConfigureForm::btn2Click() { modal_result_ = TModalResult::Cancel; }

void TTConfigureForm::Prompt(const std::string& text, TMessageIcon icon) {
  shell_.ShowMessage(form_, text, GBK("提示"), icon);
}

// Handlers started from Command run inside a window procedure, and an exception must not unwind
// through the system code that called it. Only types derived from std::exception are caught.
void TTConfigureForm::Guarded(void (TTConfigureForm::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& e) {
    shell_.ShowMessage(form_, e.what(), win32::WindowTextGbk(form_), TMessageIcon::Error);
  }
}

void TTConfigureForm::Command(int id, int code) {
  if (code != BN_CLICKED) return;
  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    if (row.Id != id) continue;
    if (auto click = ClickHandlerOf<TTConfigureForm>(row.Handler)) Guarded(click);
    return;
  }
}

void TTConfigureForm::Show(HWND owner) {
  Create(owner);
  modal_result_ = TModalResult::None;
  ShowWindow(form_, SW_SHOW);
  SetForegroundWindow(form_);
  Guarded(&TTConfigureForm::FormShow);
  SetFocus(Control(kHostIp));
}

TTConfigureForm::TModalResult TTConfigureForm::ShowModal(HWND owner) {
  Show(owner);
  bool quit = false;
  int quit_code = 0;
  MSG msg;
  while (modal_result_ == TModalResult::None && IsWindow(form_)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {  // WM_QUIT: ends the dialog, and goes on to the loop that owns it
      quit = got == 0;
      quit_code = static_cast<int>(msg.wParam);
      modal_result_ = TModalResult::Cancel;
      break;
    }
    if (!IsDialogMessageW(form_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The owner first, so that the focus goes back to it and not to another application.
  if (owner != nullptr) EnableWindow(owner, TRUE);
  ShowWindow(form_, SW_HIDE);
  SetWindowLongPtrW(form_, GWLP_USERDATA, 0);
  DestroyWindow(form_);
  form_ = nullptr;
  page_ = nullptr;
  if (quit) PostQuitMessage(quit_code);
  return modal_result_;
}

LRESULT CALLBACK TTConfigureForm::FormProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  return win32::CatchInProcedure("TTConfigureForm::FormProc", [&]() -> LRESULT {
    auto* self = win32::WindowObject<TTConfigureForm>(window, message, lparam);
    if (self != nullptr && message == WM_CLOSE) {
      self->btn2Click();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

// The page reports its controls' commands to the form.
LRESULT CALLBACK TTConfigureForm::PageProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  return win32::CatchInProcedure("TTConfigureForm::PageProc", [&]() -> LRESULT {
    auto* self = win32::WindowObject<TTConfigureForm>(window, message, lparam);
    if (self != nullptr && message == WM_COMMAND) {
      self->Command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    }
    if (self != nullptr && message == WM_VSCROLL && lparam != 0) {
      // An arrow of an up-down stepped it (from the number its edit showed).
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      if (id == kCommTimeOutUpDown || id == kEntSendedWaitUpDown || id == kNoEntWaitUpDown) {
        self->positions_[PositionSlot(id)] =
            static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lparam), UDM_GETPOS32, 0, 0));
      }
      return 0;
    }
    if (message == WM_CTLCOLORSTATIC) {  // labels and frames on the page's face
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

LRESULT CALLBACK TTConfigureForm::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                           UINT_PTR id, DWORD_PTR form) {
  return win32::CatchInProcedure("TTConfigureForm::EditProc", [&]() -> LRESULT {
    auto* self = reinterpret_cast<TTConfigureForm*>(form);
    const TConfigureLayoutControl& row = ConfigureControl(static_cast<TConfigureControlId>(id));
    if (message == WM_CHAR) {
      auto key = static_cast<wchar_t>(wparam);
      if (auto handler = KeyHandlerOf<TTConfigureForm>(row.Handler)) (self->*handler)(window, key);
      if (key == 0) return 0;
      wparam = key;
    } else if (message == WM_KILLFOCUS && UpDownShowing(row.Id) != nullptr) {
      const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
      if (FocusStaysInForm(window, reinterpret_cast<HWND>(wparam))) self->edtExit(window);
      return result;
    } else if (message == WM_NCDESTROY) {
      RemoveWindowSubclass(window, EditProc, id);
    }
    return DefSubclassProc(window, message, wparam, lparam);
  });
}

void ShowConfigureDialogWin32(TTaskRecord* record, HWND owner, TConfigureShellWin32 shell) {
  TTConfigureForm form(std::move(shell));  // a fresh dialog for every request, freed on every path
  form.TaskRecord = record;
  // The result is dropped, so the caller does not learn whether the operator confirmed or
  // cancelled.
  form.ShowModal(owner);
}

}  // namespace kestrel
