/*
 * Decompresses a JPEG held in memory with libjpeg, one RGB row at a time, into a pixel buffer.
 */
#include "monitor/JpegTestDecoder.h"

#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace kestrel::test {

TPixelBuffer DecodeJpeg(const std::string& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  if (jpeg.size() < 4 || jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  // Reading the header resets this to a default, and starting fixes the output format, so it is
  // set between the two.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  TPixelBuffer picture(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  // Three bytes a pixel: 1200 for a picture 400 wide.
  std::vector<unsigned char> row(cinfo.output_width * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
    for (int x = 0; x < picture.Width(); ++x)
      picture.SetPixel(x, y, RgbColour(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return picture;
}

}  // namespace kestrel::test
