/*
 * Writes and reads little-endian integers byte by byte, so the result does not depend on the
 * machine's byte order. The reader checks the remaining length with Need before each read and then
 * moves its offset forward.
 */
#include "Wire.h"

#include "ProtocolError.h"

namespace q7sdk {

void AppendU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void AppendU32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t LoadU32(const unsigned char* p) {
  // The bytes 78 56 34 12 (hex) give 0x12345678. Widening first keeps the top byte's shift out of
  // signed int.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void ByteReader::Need(std::size_t n) const {
  // Throws before the offset moves, so a failed read consumes nothing.
  if (n > remaining()) {
    throw ProtocolError(std::string(what_) + " is truncated: " + std::to_string(n) +
                        " bytes needed at offset " + std::to_string(offset_) + ", " +
                        std::to_string(remaining()) + " left");
  }
}

std::uint8_t ByteReader::U8() {
  Need(1);
  return static_cast<std::uint8_t>(bytes_[offset_++]);
}

std::uint16_t ByteReader::U16() {
  Need(2);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset_);
  offset_ += 2;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t ByteReader::U32() {
  Need(4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + offset_);
  offset_ += 4;
  return LoadU32(p);
}

// Returns a view, not a copy, so the underlying bytes must outlive it.
std::string_view ByteReader::Take(std::size_t n) {
  Need(n);
  std::string_view part = bytes_.substr(offset_, n);
  offset_ += n;
  return part;
}

}  // namespace q7sdk
