// The Win32 monitor window's own cases, under Wine: one window per process,
// its status panels and running timers, the graph's tooltip, the native pop-up menu,
// the picture shown as the image's pixels, a screenshot under load, and the
// menu's system dialogs (the save dialog, the overwrite question, the
// shell's "open") played by an operator thread. The cases both front ends
// share are in MonitorWindowSuite.cpp.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "monitor/JpegTestDecoder.h"
#include "monitor/MonitorFormWin32.h"
#include "monitor/MonitorMapWin32.h"
#include "monitor/MonitorWindow.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/win32/SystemDialogs.h"
#include "ui/WindowPicture.h"

namespace kestrel {
namespace {

// Exercises the native monitor window through real window handles, messages and dialogs. Reports
// enter by AddStat, Timer2Timer folds them into the grid and Timer1Timer closes a second of the
// graph; most checks call these directly, while one test lets the real timers do it and pumps
// messages meanwhile. Anything modal blocks the thread that opened it, so a second thread plays
// the operator and is joined afterwards. GridRow, NewestValue, WindowRectOf and MenuText turn the
// window's state into values that can be compared.
std::vector<std::string> GridRow(const TfrmKSTLMonitor& form, int row) {
  std::vector<std::string> cells;
  for (int c = 0; c < 5; ++c) cells.push_back(form.Cell(c, row));
  return cells;
}

// Gives screen coordinates, so the edges of different child windows can be compared directly. If
// the call fails, the rectangle stays all zero.
RECT WindowRectOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

// Pumps this thread's messages until `done` holds, for 10 s at most.
template <typename Done>
bool PumpUntil(Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps around to 0
    // between the two readings.
    if (GetTickCount() - start > 10000) return false;
    // Timer messages are delivered through this thread's queue, so without pumping here the
    // condition would wait for ticks that never run.
    win32::PumpMessages();
    Sleep(10);
  }
  return true;
}

// 25,632 a second is labelled "25632", not "5632" cut at the picture's edge.
TEST(MonitorWindowWin32, FiveDigitAxisLabelsFitLeftOfTheAxis) {
  TGdiFontDrawer font;
  EXPECT_LE(font.TextWidth("25632"), kAxisLabelRoom);
  EXPECT_LE(font.TextWidth(kWidestAxisLabel), kAxisLabelRoom);
  EXPECT_GE(font.TextHeight(), 8) << "still readable";
}

TEST(MonitorWindowWin32, OneWindowPerProcessReusedWithItsCaption) {
  // A null log sink is accepted: the window opens and shares its statistics just the same.
  const TMonitorWindowLink first = OpenMonitorWindow(nullptr);
  ASSERT_NE(first.window, nullptr);
  TfrmKSTLMonitor* form = TfrmKSTLMonitor::Instance();
  ASSERT_NE(form, nullptr);
  // On this platform the link carries the window handle itself, not a pointer to the form.
  EXPECT_EQ(first.window, form->Handle());
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_EQ(form->Caption(), GBK("鹰隼监控窗口"));
  EXPECT_EQ(first.stats.get(), &form->Stats());
  const TMonitorWindowLink second = OpenMonitorWindow(nullptr);
  EXPECT_EQ(second.window, first.window);
  EXPECT_EQ(second.stats, first.stats);
  EXPECT_EQ(TfrmKSTLMonitor::Instance(), form);
}

TEST(MonitorWindowWin32, StatusPanelsAndRunningTimersOfANewWindow) {
  TfrmKSTLMonitor form;
  int parts[2] = {};
  ASSERT_EQ(SendMessageW(form.StatusBar1(), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(parts)), 2);
  EXPECT_EQ(parts[0], 150);
  EXPECT_EQ(parts[1], 300);
  EXPECT_EQ(form.GetMonitorText(), "");

  const TMonitorMap& map = *form.Map();
  // Both timers run from creation on, shown or not: a second passes.
  form.AddStat("3", 0, 1, 0);
  EXPECT_TRUE(PumpUntil([&] { return map.CurrentSlot() >= 1; })) << "the second's timer";
  EXPECT_TRUE(PumpUntil([&] { return form.Cell(0, 1) == "3"; })) << "the folding timer";
  EXPECT_EQ(GridRow(form, 1), (std::vector<std::string>{"3", "1", "0", "0", "0"}));
}

// The tooltip that has `image` as its tool.
struct TooltipSearch {
  HWND image;
  HWND found;
};

BOOL CALLBACK FindTooltip(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TooltipSearch*>(data);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != TOOLTIPS_CLASSW) return TRUE;
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = GetParent(search->image);
  tool.uId = reinterpret_cast<UINT_PTR>(search->image);
  if (SendMessageW(window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0) {
    search->found = window;
  }
  return TRUE;
}

// The graph's tooltip goes when the mouse leaves the graph, also when it
// leaves the window altogether (no later move over the graph hides it).
TEST(MonitorWindowWin32, TheGraphsTooltipGoesWhenTheMouseLeaves) {
  TfrmKSTLMonitor form;
  ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
  TooltipSearch search{form.Image1(), nullptr};
  EnumThreadWindows(GetCurrentThreadId(), FindTooltip, reinterpret_cast<LPARAM>(&search));
  HWND tooltip = search.found;
  ASSERT_NE(tooltip, nullptr) << "the graph has a tooltip";
  SendMessageW(form.Image1(), WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
  // As it shows itself after the mouse rested (which the null display of
  // the test prefix never lets it see).
  ShowWindow(tooltip, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(IsWindowVisible(tooltip));
  SendMessageW(form.Image1(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(tooltip));
}

// "Caption=id", "-" for a separator, "*" when checked, a sub-menu in brackets.
std::string MenuText(HMENU menu) {
  std::string out;
  // GetMenuItemCount gives -1 for an invalid handle, so the loop then does not run and the text
  // stays empty.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW item = {};
    // The structure is set up anew for every item: GetMenuItemInfoW needs its size and overwrites
    // cch with the length of the text it copied. A value left over from a short caption would cut
    // the next one.
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_BITMAP;
    item.dwTypeData = text;
    item.cch = 127;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
    if (!out.empty()) out += " ";
    // A separator has no caption or id worth showing, so the rest of the item is skipped.
    if (item.fType & MFT_SEPARATOR) {
      out += "-";
      continue;
    }
    // A "#" stands for an item with a bitmap, here the colour swatch of a series. Captions are
    // turned into UTF-8 so that the expected text can be written as plain literals.
    out += platform::GbkToUtf8(win32::GbkOf(text)) + "=" + std::to_string(item.wID) +
           ((item.fState & MFS_CHECKED) ? "*" : "") + (item.hbmpItem != nullptr ? "#" : "");
    if (item.hSubMenu != nullptr) out += "[" + MenuText(item.hSubMenu) + "]";
  }
  return out;
}

TEST(MonitorWindowWin32, PopUpMenuWithCaptionsTagsChecksAndSwatches) {
  TfrmKSTLMonitor form;
  // Builds the menu without popping it up, so nothing blocks. The handle belongs to the caller,
  // who destroys it.
  HMENU menu = form.MapView().BuildPopupMenu();
  EXPECT_EQ(MenuText(menu),
            "图像另存为...=1 数据另存为...=2 查看数据...=6 - 模糊测量=3 "
            "精确测量=4*[请求发送=10000*# 应答发送=10001# 未处理请求=10002# 未处理应答=10003#] "
            "- 锁定测量线=5 - 使用帮助=95");
  DestroyMenu(menu);
  // The menu is a snapshot of the graph's state, so after these two clicks it is built again.
  // Locking changes the caption of entry 5, and series 2 takes the check mark from series 0.
  form.Map()->MenuClick(TMonitorMap::kTagLock);
  form.Map()->MenuClick(TMonitorMap::kTagFirstSeries + 2);
  menu = form.MapView().BuildPopupMenu();
  EXPECT_NE(MenuText(menu).find("精确测量=4*[请求发送=10000# 应答发送=10001# 未处理请求=10002*#"),
            std::string::npos);
  EXPECT_NE(MenuText(menu).find("解除锁定=5"), std::string::npos);
  DestroyMenu(menu);
}

TEST(MonitorWindowWin32, HelpWindowShowsTheHelpTextAndCloses) {
  TfrmKSTLMonitor form;
  TMonitorHelpWindow& help = form.MapView().HelpWindow();
  EXPECT_FALSE(IsWindowVisible(help.Handle()));
  // The map already has its help text, but the box still shows the default: the text arrives when
  // the help entry is clicked.
  EXPECT_EQ(win32::WindowTextGbk(help.TextBox()), GBK("当前无帮助信息。"));
  form.Map()->MenuClick(TMonitorMap::kTagHelp);
  EXPECT_TRUE(IsWindowVisible(help.Handle()));
  EXPECT_EQ(win32::WindowTextGbk(help.Handle()), GBK("监控图形使用帮助"));
  EXPECT_EQ(win32::WindowTextGbk(help.TextBox()), form.Map()->HelpText());
  EXPECT_TRUE(GetWindowLongW(help.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  const RECT outer = WindowRectOf(help.Handle());
  EXPECT_EQ(outer.right - outer.left, 450);
  EXPECT_EQ(outer.bottom - outer.top, 460);
  RECT client = {};
  GetClientRect(help.Handle(), &client);
  RECT button = WindowRectOf(help.CloseButton());
  // Treats the rectangle as two points and converts both from the screen to the help window's
  // client area, where the margins are measured.
  MapWindowPoints(nullptr, help.Handle(), reinterpret_cast<POINT*>(&button), 2);
  EXPECT_EQ(button.right, client.right - 10);
  // The button sits 3 below the top of a strip 31 high at the bottom, so its top is 28 above the
  // end of the client area.
  EXPECT_EQ(button.top, client.bottom - 31 + 3);
  EXPECT_EQ(win32::WindowTextGbk(help.CloseButton()), GBK("关 闭"));
  // BM_CLICK is sent, not posted, so the close handler has finished when the visibility is
  // checked.
  SendMessageW(help.CloseButton(), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowVisible(help.Handle()));
}

TEST(MonitorWindowWin32, TheImageShowsThePicturesPixels) {
  TfrmKSTLMonitor form;
  ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
  // Forty closed seconds with values from 0 to 8, so that the comparison covers a drawn curve and
  // not an empty graph.
  for (int i = 0; i < 40; ++i) {
    form.AddStat("1", 1, i % 9, 2);
    form.Timer1Timer();
  }
  const TPixelBuffer& picture = form.MapView().Picture();
  ASSERT_FALSE(picture.Empty());
  HDC screen = GetDC(nullptr);
  // The memory context takes its format from the screen's, which can be released right after.
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.Width();
  // A negative height makes the rows run from top to bottom, as in the picture; otherwise row 0
  // would be the lowest. At 32 bits a pixel the rows need no padding, so pixel x,y is at y * width
  // + x.
  info.bmiHeader.biHeight = -picture.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Asks the image to paint into the given context, so the result does not depend on whether other
  // windows cover it on the screen.
  SendMessageW(form.Image1(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  // GDI may hold drawing calls back in a batch. They must be carried out before the bitmap's
  // memory is read directly.
  GdiFlush();
  const auto* shown = static_cast<const TColour*>(bits);
  // Differences are counted over the whole picture, so a failure tells how far it is off. The top
  // byte of a shown pixel carries no colour and is set to 0xFF before comparing.
  int differing = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      differing += (shown[y * picture.Width() + x] | 0xFF000000u) != picture.Pixel(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
  // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected into a
  // context.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The window under load, saved for a look (KESTREL_MONITOR_SCREENSHOT names
// the file; the test's folder of the build tree otherwise).
TEST(MonitorWindowWin32, ScreenshotUnderLoad) {
  TfrmKSTLMonitor form;
  form.SetCaption(GBK("鹰隼监控窗口"));
  ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
  // Three reporting threads a second, their traffic rising and falling.
  int answers_with_error = 0;
  for (int second = 0; second < 90; ++second) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
      // Between 0 and 16 events for a thread: second 3 and thread 2 give (21 + 10) % 17 = 14.
      const int events = (second * 7 + t * 5) % 17;
      // Counted on the test's own thread, so no lock is needed. It happens in seconds 0, 23, 46
      // and 69, which makes 4.
      if (second % 23 == 0 && t == 0) ++answers_with_error;
      workers.emplace_back([&form, second, t, events] {
        for (int i = 0; i < events; ++i) {
          // Gives the branches "9" to "12"; the thread number shifts the start, so the threads do
          // not begin with the same one.
          const std::string branch = std::to_string(9 + (i + t) % 4);
          form.AddStat(branch, 0, 1, 0);
          form.AddStat(branch, 1, 1, 2);
          form.AddStat(branch, 2, 1, 3);
        }
        if (second % 23 == 0 && t == 0) form.AddStat("9", 3, 1, 0);
        // The three threads report the same length within a second, so it does not matter which of
        // them comes last.
        form.AddStat("", 0, (second * 3) % 11, 4);
      });
    }
    // Joined before the two handlers run, so the events of a second are folded and plotted within
    // that second.
    for (std::thread& w : workers) w.join();
    form.Timer2Timer();
    form.Timer1Timer();
  }
  form.RefreshGrid();
  win32::PumpMessages();
  const char* named = std::getenv("KESTREL_MONITOR_SCREENSHOT");
  const std::string path = named != nullptr ? named : "monitor-under-load.png";
  std::string error;
  ASSERT_TRUE(win32::SaveWindowPng(form.Handle(), path, error)) << error;
  std::ifstream png(path, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG file starts with one byte that is not text, followed by these three letters, hence the
  // offset of 1.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // Adds up the same formula the workers used, without relying on the window's own counting.
  int requests = 0;
  for (int second = 0; second < 90; ++second)
    for (int t = 0; t < 3; ++t) requests += (second * 7 + t * 5) % 17;
  // Row 5 is the total: row 0 holds the titles and rows 1 to 4 the four branches.
  EXPECT_EQ(GridRow(form, 5)[0], GBK("合计"));
  EXPECT_EQ(GridRow(form, 5)[1], std::to_string(requests));
  EXPECT_EQ(GridRow(form, 5)[4], std::to_string(answers_with_error));
}

// The operator at the system's save dialog over the monitor window: types
// `path` as the file name and saves; answers the overwrite question with
// `answer` when one is asked.
void SaveThroughTheSystemsDialog(TfrmKSTLMonitor& form, int tag, const std::string& path,
                                 int answer = 0) {
  // MenuClick does not return while the dialog is open, so the typing has to come from another
  // thread. Capturing by reference is fine, as the thread is joined before this function returns.
  // A failed ASSERT ends the lambda alone, and the dialog would then stay open.
  std::thread operator_([&] {
    HWND dialog = test::win32::WaitForDialogOwnedBy(form.Handle());
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    // The file name: a combo box (cmb13) in Windows' dialog, an edit (edt1) in older ones.
    constexpr int kNameCombo = 0x47C, kNameEdit = 0x480;
    // Looks for the combo box first and falls back to the edit when the dialog has none.
    const int name_field =
        test::win32::Item(dialog, kNameCombo) != nullptr ? kNameCombo : kNameEdit;
    test::win32::SetItemText(dialog, name_field, path);
    test::win32::Press(dialog, IDOK);
    // An answer of 0 means no question is expected, so the thread ends as soon as the file name is
    // confirmed.
    if (answer == 0) return;
    HWND box = test::win32::WaitForDialog("提示");
    ASSERT_NE(box, nullptr) << "no overwrite question";
    EXPECT_EQ(test::win32::MessageOf(box), "当前文件已经存在，是否复盖？");
    test::win32::Press(box, answer);
  });
  form.Map()->MenuClick(tag);  // returns once the dialogs have closed
  operator_.join();
}

std::string FileText(const std::string& path) {
  // The path is taken as UTF-8. Binary mode keeps line ends and picture bytes as they are, and a
  // file that cannot be opened gives an empty string.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MonitorWindowWin32, SavesThroughTheSystemsSaveDialogAndAsksBeforeOverwriting) {
  TfrmKSTLMonitor form;
  ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
  for (int i = 0; i < 20; ++i) {
    form.AddStat("1", 1, i % 7, 2);
    form.Timer1Timer();
  }
  test::TempDir dir;
  const std::string picture = dir.path() + "\\graph.jpg";
  SaveThroughTheSystemsDialog(form, TMonitorMap::kTagSaveImage, picture);
  // JPEG loses detail, so the size is compared and not the pixels.
  const TPixelBuffer decoded = test::DecodeJpeg(FileText(picture));
  EXPECT_EQ(decoded.Width(), form.MapView().ImageWidth());
  EXPECT_EQ(decoded.Height(), form.MapView().ImageHeight());

  // An existing file: "No" keeps it, "Yes" replaces it.
  { std::ofstream(std::filesystem::u8path(picture), std::ios::binary) << "kept"; }
  // The dialog is confirmed as before, but the question is answered with No, and the file must
  // keep its four bytes.
  SaveThroughTheSystemsDialog(form, TMonitorMap::kTagSaveImage, picture, IDNO);
  EXPECT_EQ(FileText(picture), "kept");
  SaveThroughTheSystemsDialog(form, TMonitorMap::kTagSaveImage, picture, IDYES);
  // FF D8 is the marker that begins a JPEG file, so the old text is gone.
  EXPECT_EQ(FileText(picture).substr(0, 2), "\xFF\xD8");

  const std::string table = dir.path() + "\\table.txt";
  SaveThroughTheSystemsDialog(form, TMonitorMap::kTagSaveData, table);
  // The file is searched as raw bytes, so finding the GBK form of the heading also shows the
  // encoding of the table.
  EXPECT_NE(FileText(table).find(GBK("发生时间")), std::string::npos);
  EXPECT_NE(FileText(table).find("00001:["), std::string::npos);
}

// "查看数据..." writes the table beside the program and has the shell open it
// with its "open" verb: under Wine a text viewer of its own comes up on it.
TEST(MonitorWindowWin32, ViewDataOpensTheTableWithTheShellsOpenVerb) {
  TfrmKSTLMonitor form;
  // One closed second, so that there is something recorded to view.
  form.AddStat("1", 1, 3, 2);
  form.Timer1Timer();
  form.Map()->MenuClick(TMonitorMap::kTagViewData);
  // The table has a fixed place under the program's folder, not a temporary one, so a later run
  // finds the file of an earlier one there.
  const std::string table = platform::HostExecutableDir() + "data\\tmpMonitorData.txt";
  EXPECT_NE(FileText(table).find(GBK("发生时间")), std::string::npos);
  // The viewer runs in a process of its own and takes time to appear, so its window is awaited and
  // recognised by the file name in its caption.
  HWND viewer = test::win32::WaitForOtherProgramsWindow(
      [](HWND w) { return test::win32::TextOf(w).find("tmpMonitorData") != std::string::npos; });
  ASSERT_NE(viewer, nullptr) << "the shell opened no program on the table";
  // Posted, not sent, so the test does not wait for the other program to close.
  PostMessageW(viewer, WM_CLOSE, 0, 0);
}

}  // namespace
}  // namespace kestrel
