// JPEG encoding of the graph's picture: libjpeg on Linux, GDI+ on Windows.
//
// Thread safety: plain functions, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "monitor/PixelBuffer.h"

namespace kestrel {

// Throws std::runtime_error with the encoder's message when encoding fails
// (an empty picture among them).
std::vector<std::uint8_t> EncodeJpeg(const TPixelBuffer& picture, int quality);

}  // namespace kestrel
