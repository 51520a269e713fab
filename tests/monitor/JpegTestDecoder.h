// Decoding an exported JPEG back into pixels, with the other build's own
// decoder: libjpeg on Linux, GDI+ on Windows.
#pragma once

#include <string>

#include "monitor/PixelBuffer.h"

namespace kestrel::test {

// An empty picture when `jpeg` does not decode.
TPixelBuffer DecodeJpeg(const std::string& jpeg);

}  // namespace kestrel::test
