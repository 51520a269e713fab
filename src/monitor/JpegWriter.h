// JPEG encoding of the graph's picture through libjpeg.
//
// Thread safety: plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// `rgb` holds height rows of width × 3 bytes (red, green, blue).
// Throws std::runtime_error with libjpeg's message when encoding fails.
std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* rgb, int width, int height, int quality);

// Writes `bytes` as the whole content of `path` (created or overwritten).
// Throws std::runtime_error naming the path and the system's reason.
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

}  // namespace kestrel
