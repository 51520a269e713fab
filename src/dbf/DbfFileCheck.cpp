/*
 * Checks a DBF file from the outside in: the fixed header, the header length, the descriptor area,
 * each descriptor, the record length and last the file size. The order matters, since each step
 * relies on numbers that the earlier ones have verified, and the first mismatch ends the check
 * with its message. The file is read directly and never written.
 */
#include "dbf/DbfFileCheck.h"

#include <vector>

#include "dbf/DbfFormat.h"
#include "platform/File.h"

namespace kestrel {

using namespace dbf_format;

namespace {
constexpr int kBacklinkSize = 263;
}  // namespace

std::string CheckDbfFile(const std::string& path) {
  platform::File file = platform::File::Open(path, platform::FileMode::kReadOnly);
  const std::int64_t size = file.Size();
  std::uint8_t header[kHeaderSize];
  if (size < static_cast<std::int64_t>(kHeaderSize) ||
      file.ReadAt(0, header, kHeaderSize) != static_cast<std::int64_t>(kHeaderSize)) {
    return "the file is shorter than the 32-byte header";
  }
  const std::uint32_t count = ReadLE32(header + kRecordCountAt);
  const int header_length = ReadLE16(header + kHeaderLengthAt);
  const int record_length = ReadLE16(header + kRecordLengthAt);
  // An upper bound on the fields: the division drops the terminator, so length 97 gives 65 / 32 =
  // 2. With a backlink it is too high, and the search for the terminator below corrects it.
  const int slots = (header_length - 32) / 32;
  // The minimum of 64 also keeps the size of the descriptor area, computed below by subtraction,
  // from wrapping around.
  if (header_length < 64 || slots > kMaxFields) {
    return "header length " + std::to_string(header_length) +
           " does not hold 1 to 254 field descriptors";
  }
  if (size < header_length) {
    return "the file (" + std::to_string(size) + " bytes) is shorter than its header length " +
           std::to_string(header_length);
  }
  std::vector<std::uint8_t> area(static_cast<std::size_t>(header_length) - kHeaderSize);
  if (file.ReadAt(kHeaderSize, area.data(), area.size()) !=
      static_cast<std::int64_t>(area.size())) {
    return "the field descriptors cannot be read";
  }
  // The descriptors end at the terminator; FoxPro's files carry a 263-byte
  // backlink behind it, inside the header length.
  int fields = slots;
  // Only the first byte of each slot is tested, so a 0x0D inside a descriptor does not end the
  // list. Without a backlink the terminator lies behind the last slot, nothing is found and fields
  // stays at slots.
  for (int i = 0; i < slots; ++i) {
    if (area[static_cast<std::size_t>(i) * kDescriptorSize] == kHeaderTerminator) {
      fields = i;
      break;
    }
  }
  const int expected_header = 32 + 32 * fields + 1;
  // For 2 fields the two accepted lengths are 97 and 97 + 263 = 360.
  const bool backlink = fields < slots && header_length == expected_header + kBacklinkSize;
  if (header_length != expected_header && !backlink) {
    return "header length " + std::to_string(header_length) + " is not 32 + 32 x " +
           std::to_string(fields) + " fields + 1 = " + std::to_string(expected_header) + " (+ " +
           std::to_string(kBacklinkSize) + " with a backlink)";
  }
  // Reached with no fields only at length 33 + 263 = 296, where the terminator comes first and a
  // backlink follows.
  if (fields < 1) {
    return "header length " + std::to_string(header_length) +
           " does not hold 1 to 254 field descriptors";
  }
  // Matters when the search found no terminator: for 2 fields this is index 97 - 32 - 1 = 64, the
  // last byte of the area.
  if (area[static_cast<std::size_t>(expected_header) - kHeaderSize - 1] != kHeaderTerminator) {
    return "no 0x0D terminator after the field descriptors";
  }

  // Starts at 1 because a record's first byte is its deletion flag. Fields of 4 and 10 bytes then
  // lie at 1 and 5, and the record length must be 15.
  std::uint32_t displacement = 1;
  for (int i = 0; i < fields; ++i) {
    const std::uint8_t* d = area.data() + static_cast<std::size_t>(i) * kDescriptorSize;
    const std::string number = "field " + std::to_string(i + 1);
    if (d[0] == 0) return number + " has no name";
    std::size_t name_length = 0;
    while (name_length < kNameWidth && d[name_length] != 0) ++name_length;
    const std::string name(reinterpret_cast<const char*>(d), name_length);
    for (std::size_t k = name_length; k < kNameWidth; ++k) {
      if (d[k] != 0) return number + " (" + name + ") has bytes after its name's zero padding";
    }
    // A name filling the whole width gives the padding loop nothing to test, so it is caught here.
    if (name_length > kMaxFieldNameLength) return number + " has no zero byte after its name";
    const std::uint32_t stored = ReadLE32(d + kDisplacementAt);
    // A stored 0 counts as not filled in and is accepted.
    if (stored != 0 && stored != displacement) {
      return number + " (" + name + ") has displacement " + std::to_string(stored) + ", expected " +
             std::to_string(displacement);
    }
    displacement += d[kLengthAt];
  }
  if (static_cast<std::uint32_t>(record_length) != displacement) {
    return "record length " + std::to_string(record_length) +
           " differs from 1 + the sum of the field lengths = " + std::to_string(displacement);
  }

  // Computed in 64 bits, since a damaged count times the record length can exceed 32. Header 97
  // with 3 records of 15 bytes ends at 142, so sizes 142 and, with the end mark, 143 pass.
  const std::int64_t data_end = header_length + static_cast<std::int64_t>(count) * record_length;
  if (size == data_end) return {};
  std::uint8_t last = 0;
  if (size == data_end + 1 && file.ReadAt(size - 1, &last, 1) == 1 && last == kEndOfFile) {
    return {};
  }
  return "the file size " + std::to_string(size) + " does not match header length " +
         std::to_string(header_length) + " + " + std::to_string(count) + " records x " +
         std::to_string(record_length) + " = " + std::to_string(data_end) +
         " (plus one 0x1A end-of-file byte)";
}

}  // namespace kestrel
