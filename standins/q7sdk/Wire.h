// Little-endian integers on the wire, read through a bounds-checked cursor.
//
// Thread safety: a ByteReader belongs to one thread; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q7sdk {

void AppendU16(std::string& out, std::uint16_t v);
void AppendU32(std::string& out, std::uint32_t v);
std::uint32_t LoadU32(const unsigned char* p);

// Reads from a fixed span; every read past the end raises ProtocolError
// naming `what` (the kind of object being read) and the offset.
class ByteReader {
 public:
  ByteReader(std::string_view bytes, const char* what) : bytes_(bytes), what_(what) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::string_view Take(std::size_t n);

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

 private:
  void Need(std::size_t n) const;

  std::string_view bytes_;
  const char* what_;
  std::size_t offset_ = 0;
};

}  // namespace q7sdk
