// The Win32 configuration dialog's own cases, under Wine, on SQLite with the
// in-process host: its controls, their places and ranges, and the owner
// window disabled around the modal dialog and enabled after it, also when
// loading fails. The cases both front ends share are in
// ConfigureFormSuite.cpp.
#include "config/ConfigureFormWin32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigureEditCases.h"
#include "config/ConfigureFormFixture.h"
#include "config/TaskConfig.h"
#include "platform/Gbk.h"
#include "ui/WindowPicture.h"

namespace kestrel {
namespace {

// The host's task, Store and Stored all use this number, so the dialog and the test read and write
// the same rows of settings.
constexpr HostWord kTaskNo = 7202;

// One call of the shell's ShowMessage, kept so that a test can check what the operator would have
// been told without a real message box waiting for a click.
struct ShownMessage {
  std::string text;
  std::string caption;
  TMessageIcon icon;
};

class ConfigureFormWin32Test : public test::ConfigureFormFixture {
 protected:
  ConfigureFormWin32Test() : ConfigureFormFixture(kTaskNo) {}

  TConfigureShellWin32 Shell() {
    TConfigureShellWin32 shell;
    shell.ShowMessage = [this](HWND, const std::string& text, const std::string& caption,
                               TMessageIcon icon) {
      messages_.push_back({text, caption, icon});
    };
    shell.Ask = [this](HWND, const std::string& text, const std::string&) {
      questions_.push_back(text);
      return answer_yes_;
    };
    shell.ChooseDirectory = [this](HWND, const std::string& title) {
      titles_.push_back(title);
      if (chosen_.empty()) return std::string();
      std::string dir = chosen_.front();
      chosen_.pop_front();
      return dir;
    };
    return shell;
  }
  // A form of the host's task, made, shown and loaded.
  std::unique_ptr<TTConfigureForm> Shown() {
    auto form = std::make_unique<TTConfigureForm>(Shell());
    form->TaskRecord = host_.record();
    form->Create(nullptr);
    ShowWindow(form->Handle(), SW_SHOW);
    form->FormShow();
    return form;
  }
  std::vector<ShownMessage> messages_;
  std::vector<std::string> titles_;
  std::deque<std::string> chosen_;
  std::vector<std::string> questions_;
  bool answer_yes_ = false;
};

}  // namespace

void PrintTo(const TConfigureRect& r, std::ostream* out) {
  *out << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
}

namespace {

TEST_F(ConfigureFormWin32Test, ControlsCaptionsAndRanges) {
  Store(test::EditCaseBase());
  auto form = Shown();
  // A look at the dialog (KESTREL_DIALOG_SCREENSHOT names the file; the
  // test's folder of the build tree otherwise).
  const char* named = std::getenv("KESTREL_DIALOG_SCREENSHOT");
  std::string error;
  EXPECT_TRUE(win32::SaveWindowPng(form->Handle(),
                                   named != nullptr ? named : "configure-dialog.png", error))
      << error;
  RECT client = {};
  GetClientRect(form->Handle(), &client);
  EXPECT_EQ(client.right, 554);
  EXPECT_EQ(client.bottom, 361);
  EXPECT_EQ(win32::WindowTextGbk(form->Handle()), GBK("鹰隼配置窗口"));
  EXPECT_EQ(TabCtrl_GetItemCount(form->Control(TTConfigureForm::kPageControl)), 1);
  EXPECT_EQ(win32::WindowTextGbk(form->Control(TTConfigureForm::kTest)), GBK("测试连接"));
  EXPECT_EQ(win32::WindowTextGbk(form->Control(TTConfigureForm::kOk)), GBK("确定"));
  EXPECT_EQ(win32::WindowTextGbk(form->Control(TTConfigureForm::kCancel)), GBK("取消"));
  HWND page = GetParent(form->Control(TTConfigureForm::kOk));
  RECT page_rect = {};
  GetClientRect(page, &page_rect);
  for (const TTConfigureForm::TControl id : {TTConfigureForm::kOk, TTConfigureForm::kCancel}) {
    RECT button = {};
    GetWindowRect(form->Control(id), &button);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&button), 2);
    EXPECT_LE(button.bottom, page_rect.bottom) << "the button is cut";
  }
  EXPECT_EQ(win32::WindowTextGbk(form->Control(TTConfigureForm::kSelectBDDir)), "...");
  struct Range {
    TTConfigureForm::TControl up_down, edit;
    int min, max, stored;
  };
  for (const Range& r :
       {Range{TTConfigureForm::kCommTimeOutUpDown, TTConfigureForm::kCommTimeOut, 15, 60, 25},
        Range{TTConfigureForm::kEntSendedWaitUpDown, TTConfigureForm::kEntSendedWait, 0, 500, 40},
        Range{TTConfigureForm::kNoEntWaitUpDown, TTConfigureForm::kNoEntWait, 10, 1000, 300}}) {
    int min = 0, max = 0;
    SendMessageW(form->Control(r.up_down), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&min),
                 reinterpret_cast<LPARAM>(&max));
    EXPECT_EQ(min, r.min);
    EXPECT_EQ(max, r.max);
    EXPECT_EQ(form->Position(r.up_down), r.stored) << "the stored setting";
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(form->Control(r.up_down), UDM_GETBUDDY, 0, 0)),
              form->Control(r.edit));
    EXPECT_EQ((GetWindowLongW(form->Control(r.up_down), GWL_STYLE) & UDS_WRAP), 0);
  }
}

// Where `control` stands in its parent.
TConfigureRect OnPage(HWND control) {
  RECT r = {};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Every control of the layout table at its place on the page with its
// caption (an up-down at the right end of its edit's place), and the tab
// key moving through them in the table's order.
TEST_F(ConfigureFormWin32Test, ControlsStandWhereTheLayoutTablePlacesThem) {
  auto form = Shown();
  HWND page = GetParent(form->Control(TTConfigureForm::kOk));
  std::vector<HWND> tab_order;
  for (const TConfigureLayoutControl& row : ConfigureFormLayout()) {
    SCOPED_TRACE(row.Name[0] != '\0' ? row.Name : row.Caption);
    const TConfigureRect place = PlaceOnPage(row);
    if (row.Kind == TConfigureControlKind::Label ||
        row.Kind == TConfigureControlKind::LabeledEdit) {
      int found = 0;
      for (HWND child = GetWindow(page, GW_CHILD); child != nullptr;
           child = GetWindow(child, GW_HWNDNEXT)) {
        if (win32::WindowTextGbk(child) != platform::Utf8ToGbk(row.Caption) ||
            GetDlgCtrlID(child) != 0)
          continue;
        const TConfigureRect r = OnPage(child);
        const bool at = row.Kind == TConfigureControlKind::Label
                            ? r.Left == place.Left && r.Top == place.Top
                            : r.Left == place.Left && r.Top + r.Height <= place.Top;
        if (at) ++found;
      }
      EXPECT_EQ(found, 1) << "its label";
      if (row.Kind == TConfigureControlKind::Label) continue;
    }
    HWND control = form->Control(row.Id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), page);
    const TConfigureRect r = OnPage(control);
    if (row.Kind == TConfigureControlKind::UpDown) {
      // The aligned up-down takes its width off its edit and stands inside
      // the edit's sunken edge (2 pixels): the two fill the edit's place.
      const TConfigureRect edit = OnPage(form->Control(row.Associate));
      const TConfigureRect span = PlaceOnPage(ConfigureControl(row.Associate));
      EXPECT_EQ(edit.Left, span.Left);
      EXPECT_GE(edit.Left + edit.Width, r.Left);
      const int right_edge = span.Left + span.Width - (r.Left + r.Width);
      EXPECT_GE(right_edge, 0);
      EXPECT_LE(right_edge, 2);
      EXPECT_LE(r.Width, row.Place.Width);
      for (const TConfigureRect& part : {edit, r}) {
        EXPECT_EQ(part.Top, span.Top);
        EXPECT_EQ(part.Height, span.Height);
      }
    } else if (UpDownShowing(row.Id) == nullptr) {
      EXPECT_EQ(r, place);
    }
    if (row.Kind == TConfigureControlKind::Group || row.Kind == TConfigureControlKind::Button) {
      EXPECT_EQ(win32::WindowTextGbk(control), platform::Utf8ToGbk(row.Caption));
    }
    if (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) tab_order.push_back(control);
  }
  ASSERT_EQ(tab_order.size(), 15u);  // nine edits, six buttons
  for (std::size_t i = 1; i < tab_order.size(); ++i) {
    EXPECT_EQ(GetNextDlgTabItem(form->Handle(), tab_order[i - 1], FALSE), tab_order[i]) << i;
  }
}

// What a timer saw while the modal dialog ran, before it pressed "取消".
struct DuringTheDialog {
  HWND owner = nullptr;
  bool seen = false;
  // Starts as true, the value the test rejects, so a timer that never ran cannot pass for a
  // disabled owner.
  bool owner_enabled = true;
  HWND dialog_owner = nullptr;
};
// A timer procedure gets no pointer of the caller's, so the test leaves its record here before it
// starts the timer.
DuringTheDialog* g_during = nullptr;

BOOL CALLBACK PickTheDialog(HWND window, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  // TRUE goes on to the next window and FALSE ends the enumeration, so the first window of this
  // class is the one found.
  if (std::wstring(name) != L"KestrelConfigureForm") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The dialog of this thread: other test programs under the same Wine server
// show theirs on the same desktop.
HWND ThisThreadsDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), PickTheDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

void CALLBACK LookAndCancel(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = ThisThreadsDialog();
  // The timer can fire before the dialog exists. It is left running then and looks again at the
  // next tick.
  if (dialog == nullptr) return;
  KillTimer(nullptr, timer);
  g_during->seen = true;
  g_during->owner_enabled = IsWindowEnabled(g_during->owner) != FALSE;
  g_during->dialog_owner = GetWindow(dialog, GW_OWNER);
  // Posted, not sent, so the dialog's own message loop closes it after this procedure has
  // returned.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
}

TEST_F(ConfigureFormWin32Test, TheOwnerIsDisabledAroundTheModalDialogAlsoWhenLoadingFails) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  // The null record makes the load fail. The cast gives both elements the same type, which a
  // braced list in a range-based for needs.
  for (TTaskRecord* record : {host_.record(), static_cast<TTaskRecord*>(nullptr)}) {
    SCOPED_TRACE(record != nullptr ? "loads" : "load fails");
    messages_.clear();
    DuringTheDialog during;
    during.owner = owner;
    g_during = &during;
    EnableWindow(owner, FALSE);  // as the task does for the host's window
    // Has to be set before the next call, which returns only when the dialog has closed; the modal
    // loop dispatches the timer's messages.
    SetTimer(nullptr, 0, 50, LookAndCancel);
    ShowConfigureDialogWin32(record, owner, Shell());
    EXPECT_TRUE(during.seen);
    EXPECT_FALSE(during.owner_enabled);
    EXPECT_EQ(during.dialog_owner, owner);
    EXPECT_TRUE(IsWindowEnabled(owner)) << "enabled again when the dialog goes";
    // The enumeration includes hidden windows, so finding none means the dialog was destroyed and
    // not just hidden.
    EXPECT_EQ(ThisThreadsDialog(), nullptr);
    if (record == nullptr) {
      // An ASSERT, because the next check indexes the first message.
      ASSERT_EQ(messages_.size(), 1u) << "the load's error shown once";
      EXPECT_EQ(messages_[0].icon, TMessageIcon::Error);
    } else {
      EXPECT_TRUE(messages_.empty());
    }
  }
  g_during = nullptr;
  DestroyWindow(owner);
}

}  // namespace
}  // namespace kestrel
