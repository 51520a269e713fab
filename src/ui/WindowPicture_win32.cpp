#include "ui/WindowPicture.h"

// After windows.h, which it builds on.
#include <gdiplus.h>

namespace kestrel::win32 {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Runs `paint` on a bitmap of its own for the rectangle `at` of the picture
// (holding what the picture shows there, so that what the control leaves
// unpainted stays), then puts what lies inside `clip` back. A control's own
// origin is its bitmap's origin: the controls that clip themselves to their
// client rectangle do so in device coordinates.
template <typename Paint>
void PaintInto(HDC picture, const RECT& at, const RECT& clip, Paint paint) {
  RECT visible = {};
  if (!IntersectRect(&visible, &at, &clip)) return;
  const int width = at.right - at.left;
  const int height = at.bottom - at.top;
  HDC dc = CreateCompatibleDC(picture);
  HBITMAP bitmap = CreateCompatibleBitmap(picture, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, width, height, picture, at.left, at.top, SRCCOPY);
  paint(dc);
  BitBlt(picture, visible.left, visible.top, visible.right - visible.left,
         visible.bottom - visible.top, dc, visible.left - at.left, visible.top - at.top, SRCCOPY);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// `window`'s border and client area, then its children from the bottom of
// the z-order up, each inside its parent's client area.
void PrintTree(HWND window, HDC picture, POINT origin, const RECT& clip, bool frame) {
  RECT outer = {};
  GetWindowRect(window, &outer);
  OffsetRect(&outer, -origin.x, -origin.y);
  if (frame) {
    PaintInto(picture, outer, clip, [&](HDC dc) {
      SendMessageW(window, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT);
    });
  }
  RECT client = {};
  GetClientRect(window, &client);
  POINT at = {0, 0};
  ClientToScreen(window, &at);
  OffsetRect(&client, at.x - origin.x, at.y - origin.y);
  RECT inside = {};
  if (!IntersectRect(&inside, &client, &clip)) return;
  PaintInto(picture, client, inside, [&](HDC dc) {
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  });
  for (HWND child = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST); child != nullptr;
       child = GetWindow(child, GW_HWNDPREV)) {
    if (IsWindowVisible(child)) PrintTree(child, picture, origin, inside, true);
  }
}

bool PngEncoder(CLSID& clsid) {
  UINT count = 0;
  UINT size = 0;
  if (GetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
  std::string buffer(size, '\0');
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GetImageEncoders(count, size, codecs) != Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SaveWindowPng(HWND window, const std::string& path, std::string& error) {
  // Once, under the guard of local statics (no lock left behind at an unload).
  static const bool started = [] {
    ULONG_PTR token = 0;
    // No background thread of GDI+'s own: it only tells of display changes,
    // and under Wine a process without windows hangs on it at exit.
    GdiplusStartupInput input(nullptr, TRUE);
    GdiplusStartupOutput output;  // required with the thread suppressed; unused
    return GdiplusStartup(&token, &input, &output) == Ok;
  }();
  if (!started) {
    error = "GDI+ does not start";
    return false;
  }
  RECT outer = {};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  if (width <= 0 || height <= 0) {
    error = "the window has no size";
    return false;
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, width, height};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  const POINT origin = {outer.left, outer.top};
  const bool top_level = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0;
  if (top_level) {
    // Its frame and caption, which the system draws on the screen.
    DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    RECT caption = {3, 3, width - 3, client.y - origin.y - 1};
    if (caption.bottom > caption.top)
      DrawCaption(window, dc, &caption, DC_ACTIVE | DC_TEXT | DC_GRADIENT);
  }
  PrintTree(window, dc, origin, all, !top_level);
  GdiFlush();
  // The bitmap's bytes as GDI+'s 32-bit RGB rows.
  GpBitmap* picture = nullptr;
  Status status = GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppRGB,
                                            static_cast<BYTE*>(bits), &picture);
  CLSID png = {};
  if (status == Ok && !PngEncoder(png)) status = UnknownImageFormat;
  if (status == Ok) status = GdipSaveImageToFile(picture, Wide(path).c_str(), &png, nullptr);
  if (picture != nullptr) GdipDisposeImage(picture);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (status != Ok) error = "GDI+ status " + std::to_string(static_cast<int>(status));
  return status == Ok;
}

}  // namespace kestrel::win32
