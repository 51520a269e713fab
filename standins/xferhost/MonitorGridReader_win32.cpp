/*
 * Finds the list view inside the monitor window and copies its column titles and cells as UTF-8,
 * one buffer serving every text.
 */
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include "platform/WideText.h"
#include "xferhost/MonitorGridReader.h"

namespace kestrel::xferhost {
namespace {

// Includes the terminating null, so at most 255 characters of a cell are read.
constexpr int kCellChars = 256;

// Called by EnumChildWindows for each descendant window; returning FALSE ends the search at the
// first list view, and without one the caller's handle stays null.
BOOL CALLBACK FindListView(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (lstrcmpiW(name, WC_LISTVIEWW) != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

MonitorGridRows ReadMonitorGrid(HostWord monitor_form) {
  const HWND monitor = reinterpret_cast<HWND>(monitor_form);
  if (monitor == nullptr || !IsWindow(monitor)) return {};
  HWND grid = nullptr;
  EnumChildWindows(monitor, &FindListView, reinterpret_cast<LPARAM>(&grid));
  if (grid == nullptr) return {};
  const int columns = Header_GetItemCount(ListView_GetHeader(grid));
  wchar_t text[kCellChars] = {};
  MonitorGridRows rows(1);
  for (int c = 0; c < columns; ++c) {
    // Emptied before each read, so a call that fails yields an empty text and not the previous
    // one.
    text[0] = L'\0';
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = kCellChars;
    ListView_GetColumn(grid, c, &column);
    rows[0].push_back(platform::Utf8FromWide(text));
  }
  const int items = ListView_GetItemCount(grid);
  for (int r = 0; r < items; ++r) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      text[0] = L'\0';
      ListView_GetItemText(grid, r, c, text, kCellChars);
      row.push_back(platform::Utf8FromWide(text));
    }
  }
  return rows;
}

}  // namespace kestrel::xferhost
