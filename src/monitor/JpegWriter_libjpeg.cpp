/*
 * Encodes in two stages: EncodeJpeg repacks the 32-bit pixels as tight RGB triples, then Encode
 * feeds them to libjpeg a row at a time. A libjpeg error jumps back into Encode, which returns
 * false with the message, and EncodeJpeg turns that into an exception. The vectors live in
 * EncodeJpeg, whose frame the jump does not cross.
 */
#include "monitor/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace kestrel {
namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return;
// it jumps back to the encoder with the message kept.
struct JumpingErrorManager {
  // Must stay the first member: JumpOnError gets a pointer to this part and casts it to the whole
  // struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JumpOnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// No C++ object with a destructor lives in this frame, so the jump is safe.
bool Encode(const std::uint8_t* rgb, int width, int height, int quality, unsigned char** out,
            unsigned long* out_size, char* message) {
  jpeg_compress_struct cinfo;
  JumpingErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = JumpOnError;
  err.message[0] = '\0';
  // Set before the first libjpeg call that can fail, since a jump needs a filled buffer.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With *out null on entry, libjpeg allocates the output with malloc and enlarges it as needed;
  // jpeg_finish_compress stores the final address and size.
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so the input description comes first; it also resets the quality, which
  // therefore follows.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline itself. At width 100, row 2 starts at byte 2 * 100 * 3 = 600.
    JSAMPROW row =
        const_cast<JSAMPROW>(rgb + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const TPixelBuffer& picture, int quality) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width <= 0 || height <= 0) throw std::runtime_error("JPEG: empty picture");
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3 * height);
  std::uint8_t* out_pixel = rgb.data();
  for (int y = 0; y < height; ++y) {
    const TColour* row = picture.Row(y);
    for (int x = 0; x < width; ++x) {
      *out_pixel++ = static_cast<std::uint8_t>(RedOf(row[x]));
      *out_pixel++ = static_cast<std::uint8_t>(GreenOf(row[x]));
      *out_pixel++ = static_cast<std::uint8_t>(BlueOf(row[x]));
    }
  }
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = Encode(rgb.data(), width, height, quality, &out, &size, message);
  std::vector<std::uint8_t> bytes;
  if (ok) bytes.assign(out, out + size);
  std::free(out);
  if (!ok) throw std::runtime_error(std::string("JPEG: ") + message);
  return bytes;
}

}  // namespace kestrel
