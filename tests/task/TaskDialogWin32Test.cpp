// The configuration dialog as the host opens it, under Wine: kestrel.dll
// loaded as the host loads it, InitKESTRELTask on the host's window thread,
// 0x4CF sent to the task's window with the host's main window as owner. The
// test plays the operator at the dialog that then runs on the window thread,
// at its message boxes and at the shell's folder browser, all the system's
// own: "确定" stores the edits, "取消" stores nothing, a failing load is
// shown, and the owner is disabled while the dialog is up and enabled after.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/ConfigureEditCases.h"
#include "config/ConfigureFormWin32.h"
#include "config/TaskConfig.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/db/TestDatabase.h"
#include "support/host/HostFixture.h"
#include "support/win32/SystemDialogs.h"
#include "ui/WindowPicture.h"
#include "xferhost/TaskLibrary.h"

namespace kestrel::test {
namespace {

using Form = TTConfigureForm;
constexpr HostWord kTaskNo = 7203;

// The host's main form as a Windows host has it: a top-level window of the
// host's window thread, which the task finds at its initialisation; it
// passes the main form's messages to the fixture's main window.
// Set when the main form handles kMsgQueueReached: what the window thread
// was asked to do before it has been done.
constexpr UINT kMsgQueueReached = WM_APP + 1;
std::atomic<bool> g_queue_reached{false};

LRESULT CALLBACK MainFormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgQueueReached) {
    g_queue_reached = true;
    return 0;
  }
  if (message == kMsgMainHandle || message == kMsgConnectionString) {
    const auto target = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return SendMessageW(target, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// One task for the whole program, as one host process has: the library is
// never unloaded (its controller and log writer live until the process ends,
// as in the host), so neither are the host and the database it uses.
struct LoadedTask {
  TestDatabase database{Backend::SQLite};
  HostFixture host{{.task_no = kTaskNo, .connection_string = database.ConnectionString()}};
  xferhost::TaskLibrary library{platform::HostExecutableDir() + "kestrel.dll"};
  HWND main_form = nullptr;

  LoadedTask() {
    host.RunOnWindowThread([this] {
      WNDCLASSW form_class = {};
      form_class.lpfnWndProc = MainFormProc;
      form_class.hInstance = GetModuleHandleW(nullptr);
      form_class.lpszClassName = L"KestrelTestMainForm";
      RegisterClassW(&form_class);
      main_form = CreateWindowExW(0, form_class.lpszClassName, L"host", WS_OVERLAPPEDWINDOW, 0, 0,
                                  300, 200, nullptr, nullptr, form_class.hInstance, nullptr);
      SetWindowLongPtrW(main_form, GWLP_USERDATA, static_cast<LONG_PTR>(host.main_window()));
      if (!library.Init(*host.record(),
                        [](const std::string& notice) { throw std::runtime_error(notice); }))
        throw std::runtime_error("InitKESTRELTask failed");
    });
  }
};

LoadedTask& Task() {
  static LoadedTask* const task = new LoadedTask;
  return *task;
}

class TaskDialogWin32 : public ::testing::Test {
 protected:
  TaskDialogWin32() : owner_(Task().main_form) {
    SaveTaskConfig(test::EditCaseBase(), Task().database.ConnectionString(), kTaskNo);
  }

  // The host's request; the dialog, once it is up.
  HWND Open() {
    EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(Task().host.record()->TaskWnd), kMsgShowConfig, 0,
                           reinterpret_cast<LPARAM>(owner_)),
              1);
    HWND dialog = win32::WaitForWindowOfClass(L"KestrelConfigureForm");
    if (dialog == nullptr) throw std::runtime_error("the dialog did not open");
    return dialog;
  }
  // Presses `button` and waits for the dialog and the task's handling to end.
  void Close(HWND dialog, int button) {
    win32::Press(dialog, button);
    EXPECT_TRUE(win32::WaitUntilGone(dialog));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(owner_) != FALSE; }))
        << "the owner is enabled again";
  }
  // True once the dialog shows the stored settings (it is found as soon as it is shown).
  static bool Loaded(HWND dialog) {
    return WaitFor([&] {
      return win32::TextOf(win32::Item(dialog, Form::kHostIp)) == "10.9.8.7" &&
             win32::TextOf(win32::Item(dialog, Form::kHostPort)) == "4321";
    });
  }
  static TConfig Stored() {
    TConfig config;
    LoadTaskConfig(config, Task().database.ConnectionString(), kTaskNo);
    return config;
  }
  template <typename Done>
  static bool WaitFor(Done done, int tries = 500) {
    for (int i = 0; i < tries && !done(); ++i) Sleep(10);
    return done();
  }
  // The folder browser the "..." button `button` opens over `dialog`.
  static HWND OpenFolderBrowser(HWND dialog, int button) {
    win32::Press(dialog, button);
    return win32::WaitForDialogOwnedBy(dialog);
  }

  // The operator picks `folder` in the browser. It opens on the desktop
  // with nothing preselected and fills its tree after it is shown: it is
  // asked until a folder below the desktop is selected. Filling the tree
  // walks the shell's namespace, which took more than 5 s on a loaded machine.
  static bool Select(HWND browser, const std::filesystem::path& folder) {
    HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
    if (tree == nullptr) return false;
    const std::wstring path = folder.wstring();
    const auto selected_below_desktop = [&] {
      SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
      const HTREEITEM selected = TreeView_GetSelection(tree);
      return selected != nullptr && selected != TreeView_GetRoot(tree);
    };
    constexpr int kTreeFillTries = 6000;  // 60 s
    return WaitFor(selected_below_desktop, kTreeFillTries);
  }

  HWND owner_;
};

TEST_F(TaskDialogWin32, ConfirmStoresTheEditsAndTheFolderChosenInTheShellsBrowser) {
  TempDir dir;
  const std::filesystem::path chosen = std::filesystem::u8path(dir.path()) / u8"新目录";
  std::filesystem::create_directory(chosen);
  HWND dialog = Open();
  EXPECT_EQ(win32::TextOf(dialog), "鹰隼配置窗口");
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner_);
  EXPECT_FALSE(IsWindowEnabled(owner_)) << "the owner is disabled while the dialog is up";
  ASSERT_TRUE(Loaded(dialog));
  // What the operator sees (configure-dialog-0x4cf.png in the test's folder of the build tree).
  std::string error;
  EXPECT_TRUE(kestrel::win32::SaveWindowPng(dialog, "configure-dialog-0x4cf.png", error)) << error;

  win32::SetItemText(dialog, Form::kHostIp, "10.1.2.3");
  win32::SetItemText(dialog, Form::kHostPort, "7001");
  win32::SetItemText(dialog, Form::kBakServer, " 备机:1 ");
  HWND browser = OpenFolderBrowser(dialog, Form::kSelectBDDir);
  ASSERT_NE(browser, nullptr) << "the shell's folder browser did not open";
  ASSERT_TRUE(Select(browser, chosen));
  win32::Press(browser, IDOK);
  ASSERT_TRUE(win32::WaitUntilGone(browser));
  const std::string shown = win32::TextOf(win32::Item(dialog, Form::kBD));
  EXPECT_EQ(std::filesystem::u8path(shown), chosen) << "the chosen folder replaces the edit's text";
  Close(dialog, Form::kOk);

  TConfig expected = test::EditCaseBase();
  expected.ARIP = "10.1.2.3";
  expected.ARPort = 7001;
  expected.BakServer = platform::Utf8ToGbk(" 备机:1 ");
  expected.BDFileDire = platform::Utf8ToGbk(shown);
  EXPECT_EQ(ControlsFromConfig(Stored()), ControlsFromConfig(expected));
}

TEST_F(TaskDialogWin32, CancelStoresNothingAfterACancelledBrowserAndTheTestsMessageBox) {
  HWND dialog = Open();
  ASSERT_TRUE(Loaded(dialog));
  win32::SetItemText(dialog, Form::kHostIp, "   ");
  win32::SetItemText(dialog, Form::kHostPort, "7002");

  HWND browser = OpenFolderBrowser(dialog, Form::kSelectRequestDir);
  ASSERT_NE(browser, nullptr) << "the shell's folder browser did not open";
  win32::Press(browser, IDCANCEL);
  ASSERT_TRUE(win32::WaitUntilGone(browser));
  EXPECT_EQ(win32::TextOf(win32::Item(dialog, Form::kRequest)), "/data/请求");

  // The connection test refuses the blank address in the system's message box.
  win32::Press(dialog, Form::kTest);
  HWND box = win32::WaitForDialog("提示");
  ASSERT_NE(box, nullptr) << "no message box";
  EXPECT_EQ(win32::MessageOf(box), "请配置分仓AR的IP地址！");
  win32::Press(box, IDOK);
  ASSERT_TRUE(win32::WaitUntilGone(box));

  EXPECT_FALSE(IsWindowEnabled(owner_));
  Close(dialog, Form::kCancel);
  EXPECT_EQ(ControlsFromConfig(Stored()), ControlsFromConfig(test::EditCaseBase()));

  // The next request shows a fresh dialog with the stored values.
  dialog = Open();
  EXPECT_TRUE(Loaded(dialog));
  Close(dialog, Form::kCancel);
}

BOOL CALLBACK CountDialog(HWND window, LPARAM count) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"KestrelConfigureForm") ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// The configuration dialogs among the top-level windows of `of`'s thread.
int DialogsOfThread(HWND of) {
  int count = 0;
  EnumThreadWindows(GetWindowThreadProcessId(of, nullptr), CountDialog,
                    reinterpret_cast<LPARAM>(&count));
  return count;
}

// The host may ask again while the dialog is open, from a menu or with no
// owner: the open dialog stays the only one.
TEST_F(TaskDialogWin32, ASecondRequestWhileTheDialogIsOpenOpensNoSecondDialog) {
  HWND dialog = Open();
  ASSERT_TRUE(Loaded(dialog));
  const auto task_window = reinterpret_cast<HWND>(Task().host.record()->TaskWnd);
  for (const LPARAM owner : {reinterpret_cast<LPARAM>(owner_), LPARAM{0}}) {
    g_queue_reached = false;
    EXPECT_EQ(SendMessageW(task_window, kMsgShowConfig, 0, owner), 1);
    // Posted after the task posted its second stage: handled once that was.
    PostMessageW(owner_, kMsgQueueReached, 0, 0);
    ASSERT_TRUE(WaitFor([] { return g_queue_reached.load(); }));
    EXPECT_EQ(DialogsOfThread(dialog), 1);
  }
  Close(dialog, Form::kCancel);
}

TEST_F(TaskDialogWin32, AFailingLoadIsShownAndTheOwnerIsEnabledAfter) {
  Task().database.Execute("alter table TSYSCONFIGURE rename to TSYSCONFIGURE_AWAY");
  HWND dialog = Open();
  HWND box = win32::WaitForDialog("鹰隼配置窗口");
  ASSERT_NE(box, nullptr) << "the load's error is not shown";
  EXPECT_NE(win32::MessageOf(box).find("TSYSCONFIGURE"), std::string::npos)
      << win32::MessageOf(box);
  EXPECT_FALSE(IsWindowEnabled(owner_));
  win32::Press(box, IDOK);
  ASSERT_TRUE(win32::WaitUntilGone(box));
  Close(dialog, Form::kCancel);
  Task().database.Execute("alter table TSYSCONFIGURE_AWAY rename to TSYSCONFIGURE");
}

}  // namespace
}  // namespace kestrel::test
