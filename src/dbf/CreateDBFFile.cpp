#include <charconv>
#include <cstring>
#include <optional>

#include "dbf/DbfFormat.h"
#include "dbf/ZtDBF.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kestrel {
namespace {

using namespace dbf_format;

// A missing or non-numeric item counts as 0.
int NumberOrZero(const std::string& item) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
  return ec == std::errc() && ptr == item.data() + item.size() ? value : 0;
}

// The header and descriptors of a new file, or nothing when the layout cannot
// make a file that the engine (and the client) can open.
std::optional<std::vector<std::uint8_t>> BuildHeaderImage(const std::vector<std::string>& layout) {
  if (layout.empty() || layout.size() > static_cast<std::size_t>(kMaxFields)) return std::nullopt;
  const std::size_t header_length = kHeaderSize + kDescriptorSize * layout.size() + 1;
  std::vector<std::uint8_t> image(header_length, 0);
  std::uint32_t displacement = 1;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const std::string name = GetDelimitedItem(layout[i], '|', 1);
    const std::string type = GetDelimitedItem(layout[i], '|', 2);
    const int length = NumberOrZero(GetDelimitedItem(layout[i], '|', 3));
    const int decimals = NumberOrZero(GetDelimitedItem(layout[i], '|', 4));
    if (name.empty() || name.size() > kMaxFieldNameLength || type.empty() || length < 0 ||
        length > 255 || decimals < 0 || decimals > 255) {
      return std::nullopt;
    }
    std::uint8_t* d = &image[kHeaderSize + kDescriptorSize * i];
    std::memcpy(d, name.data(), name.size());
    d[kTypeAt] = static_cast<std::uint8_t>(type[0]);
    WriteLE32(d + kDisplacementAt, displacement);
    d[kLengthAt] = static_cast<std::uint8_t>(length);
    d[kDecimalsAt] = static_cast<std::uint8_t>(decimals);
    displacement += static_cast<std::uint32_t>(length);
  }
  // 254 fields of at most 255 bytes: the record length always fits 16 bits.
  image[header_length - 1] = kHeaderTerminator;

  const platform::LocalTime today = platform::LocalNow();
  image[0] = kVersion;
  image[1] = static_cast<std::uint8_t>(today.year % 100);
  image[2] = static_cast<std::uint8_t>(today.month);
  image[3] = static_cast<std::uint8_t>(today.day);
  WriteLE16(&image[kHeaderLengthAt], static_cast<std::uint16_t>(header_length));
  WriteLE16(&image[kRecordLengthAt], static_cast<std::uint16_t>(displacement));
  return image;
}

}  // namespace

std::string GetDelimitedItem(const std::string& line, char delimiter, int k) {
  if (k < 1) return {};
  const std::string text = line + delimiter;
  std::size_t start = 0;
  for (int i = 1; i < k; ++i) {
    const std::size_t bar = text.find(delimiter, start);
    if (bar == std::string::npos) return {};
    start = bar + 1;
  }
  const std::size_t end = text.find(delimiter, start);
  if (end == std::string::npos) return {};
  return text.substr(start, end - start);
}

bool CreateDBFFile(const std::string& file_name, const std::vector<std::string>& layout) {
  if (platform::FileExists(file_name)) return true;
  const auto image = BuildHeaderImage(layout);
  if (!image) return false;
  platform::File file;
  try {
    // Creating the file is what makes it ours; the other program may open it
    // the moment it appears (and finds no valid header until the last write),
    // so the handle shares it instead of failing on that reader.
    file = platform::File::Open(file_name, platform::FileMode::kCreateNew,
                                platform::FileShare::kDenyNone);
  } catch (const platform::FileError&) {
    return false;
  }
  // Descriptors first and the header last, so that a reader that finds a
  // valid header also finds the descriptors it announces.
  const std::size_t body = image->size() - kHeaderSize;
  const bool written =
      file.WriteAt(kHeaderSize, image->data() + kHeaderSize, body) ==
          static_cast<std::int64_t>(body) &&
      file.WriteAt(0, image->data(), kHeaderSize) == static_cast<std::int64_t>(kHeaderSize);
  file.Close();
  if (!written) {
    // A half-written file would make every later open of this day's file fail.
    platform::RemoveFile(file_name);
    return false;
  }
  return true;
}

}  // namespace kestrel
