// The dBase III byte layout shared with the batch-order client: sizes, marker
// bytes, the lock area and little-endian helpers. Plain constants and
// functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::dbf_format {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr int kMaxFields = 254;
inline constexpr std::size_t kMaxFieldNameLength = 10;
inline constexpr std::uint8_t kVersion = 3;
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr char kLiveRecordFlag = ' ';
inline constexpr char kDeletedRecordFlag = '*';

// Header offsets.
inline constexpr std::size_t kRecordCountAt = 4;
inline constexpr std::size_t kHeaderLengthAt = 8;
inline constexpr std::size_t kRecordLengthAt = 10;

// Descriptor offsets.
inline constexpr std::size_t kNameWidth = 11;
inline constexpr std::size_t kTypeAt = 11;
inline constexpr std::size_t kDisplacementAt = 12;
inline constexpr std::size_t kLengthAt = 16;
inline constexpr std::size_t kDecimalsAt = 17;

// Locks live at 1 GiB and above, beyond the data of any exchange file, so a
// lock never blocks a plain read or write; it only excludes other lockers.
inline constexpr std::uint32_t kLockAreaOffset = 0x40000000u;
inline constexpr std::uint32_t kLockAreaLength = 0xC0000000u;

inline std::uint16_t ReadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void WriteLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace kestrel::dbf_format
