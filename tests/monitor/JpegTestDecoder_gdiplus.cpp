#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <gdiplus.h>

#include <cstring>

#include "monitor/JpegTestDecoder.h"

namespace kestrel::test {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

TPixelBuffer DecodeJpeg(const std::string& jpeg) {
  static const bool started = [] {
    ULONG_PTR token = 0;
    // No background thread of GDI+'s own: it only tells of display changes,
    // and under Wine a process without windows hangs on it at exit.
    GdiplusStartupInput input(nullptr, TRUE);
    GdiplusStartupOutput output;  // required with the thread suppressed; unused
    return GdiplusStartup(&token, &input, &output) == Ok;
  }();
  if (!started || jpeg.empty()) return {};
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, jpeg.size());
  std::memcpy(GlobalLock(memory), jpeg.data(), jpeg.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(memory, TRUE, &stream) != S_OK) return {};
  GpBitmap* bitmap = nullptr;
  TPixelBuffer picture;
  if (GdipCreateBitmapFromStream(stream, &bitmap) == Ok) {
    UINT width = 0;
    UINT height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    picture.Resize(static_cast<int>(width), static_cast<int>(height));
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        ARGB argb = 0;
        GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &argb);
        picture.SetPixel(static_cast<int>(x), static_cast<int>(y), argb);
      }
    }
    GdipDisposeImage(bitmap);
  }
  stream->Release();
  return picture;
}

}  // namespace kestrel::test
