// JPEG through GDI+, which Windows and Wine both have: its flat API, so no
// class of the GDI+ headers is needed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <gdiplus.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "monitor/JpegWriter.h"

namespace kestrel {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// GDI+ started once for the process and left running: shutting it down
// while a DLL unloads is not allowed.
void StartGdiplus() {
  // Once, under the guard of local statics (no lock left behind at an unload).
  static const Status started = [] {
    ULONG_PTR token = 0;
    // No background thread of GDI+'s own: it only tells of display changes,
    // and under Wine a process without windows hangs on it at exit.
    GdiplusStartupInput input(nullptr, TRUE);
    GdiplusStartupOutput output;  // required with the thread suppressed; unused
    return GdiplusStartup(&token, &input, &output);
  }();
  if (started != Ok) throw std::runtime_error("JPEG: GDI+ does not start");
}

CLSID JpegEncoder() {
  UINT count = 0;
  UINT size = 0;
  if (GetImageEncodersSize(&count, &size) != Ok || size == 0)
    throw std::runtime_error("JPEG: no GDI+ encoders");
  std::string buffer(size, '\0');
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  if (GetImageEncoders(count, size, codecs) != Ok)
    throw std::runtime_error("JPEG: no GDI+ encoders");
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/jpeg") return codecs[i].Clsid;
  }
  throw std::runtime_error("JPEG: GDI+ has no JPEG encoder");
}

void Check(Status status, const char* step) {
  if (status != Ok)
    throw std::runtime_error(std::string("JPEG: ") + step + " failed (GDI+ status " +
                             std::to_string(static_cast<int>(status)) + ")");
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const TPixelBuffer& picture, int quality) {
  if (picture.Empty()) throw std::runtime_error("JPEG: empty picture");
  StartGdiplus();
  const CLSID encoder = JpegEncoder();
  GpBitmap* bitmap = nullptr;
  // The pixels are 0xFFRRGGBB rows top to bottom: GDI+'s 32-bit RGB layout.
  Check(GdipCreateBitmapFromScan0(
            picture.Width(), picture.Height(), picture.Width() * 4, PixelFormat32bppRGB,
            reinterpret_cast<BYTE*>(const_cast<TColour*>(picture.Data())), &bitmap),
        "making the bitmap");
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) {
    GdipDisposeImage(bitmap);
    throw std::runtime_error("JPEG: no memory stream");
  }
  EncoderParameters params;
  params.Count = 1;
  params.Parameter[0].Guid = EncoderQuality;
  params.Parameter[0].Type = EncoderParameterValueTypeLong;
  params.Parameter[0].NumberOfValues = 1;
  ULONG value = static_cast<ULONG>(quality);
  params.Parameter[0].Value = &value;
  const Status saved = GdipSaveImageToStream(bitmap, stream, &encoder, &params);
  GdipDisposeImage(bitmap);
  std::vector<std::uint8_t> bytes;
  if (saved == Ok) {
    HGLOBAL memory = nullptr;
    GetHGlobalFromStream(stream, &memory);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
    if (data != nullptr) {
      bytes.assign(data, data + stat.cbSize.QuadPart);
      GlobalUnlock(memory);
    }
  }
  stream->Release();
  Check(saved, "encoding");
  if (bytes.empty()) throw std::runtime_error("JPEG: the encoder wrote nothing");
  return bytes;
}

}  // namespace kestrel
