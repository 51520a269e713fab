// The operators' consistency check finds each kind of damage.
#include "dbf/DbfFileCheck.h"

#include <gtest/gtest.h>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "platform/File.h"

namespace kestrel {
namespace {

using test::kSmallHeaderLength;
using test::kSmallRecordLength;

// An empty answer means consistent; otherwise the check returns the reason as text.
TEST(DbfFileCheck, ConsistentFilesPass) {
  test::TempDir dir;
  const std::string request = dir.File("RZRQ_CX1.dbf");
  EnsureRequestFile(request);
  EXPECT_EQ(CheckDbfFile(request), "");
  EXPECT_EQ(CheckDbfFile(test::MakeSmallFile(dir, "two.dbf", {"a", "b"})), "");
  // Without the end byte is fine as well.
  const std::string no_end = test::MakeSmallFile(dir, "noend.dbf", {"a"});
  std::vector<std::uint8_t> bytes = test::ReadAllBytes(no_end);
  // Drops the end byte, so the file stops right after its last record.
  bytes.pop_back();
  test::WriteAllBytes(no_end, bytes);
  EXPECT_EQ(CheckDbfFile(no_end), "");
  // A FoxPro-style header: a 263-byte backlink behind the terminator.
  std::vector<std::uint8_t> fox = test::ReadAllBytes(test::MakeSmallFile(dir, "fox.dbf", {"a"}));
  // The terminator is the last byte of the small header, so the insertion point lies just behind
  // it and in front of the records.
  fox.insert(fox.begin() + kSmallHeaderLength, 263, 0);
  // Bytes 8 and 9 hold the header length, low byte first. It must grow by the same 263, or the
  // records would be looked for too early.
  fox[8] = static_cast<std::uint8_t>((kSmallHeaderLength + 263) & 0xFF);
  fox[9] = static_cast<std::uint8_t>((kSmallHeaderLength + 263) >> 8);
  test::WriteAllBytes(dir.File("fox.dbf"), fox);
  EXPECT_EQ(CheckDbfFile(dir.File("fox.dbf")), "");
}

TEST(DbfFileCheck, FindsEachKindOfDamage) {
  test::TempDir dir;
  const std::vector<std::uint8_t> good =
      test::ReadAllBytes(test::MakeSmallFile(dir, "good.dbf", {"a", "b"}));
  // Overwrites bytes in a fresh copy of the good file, so each case carries one kind of damage and
  // the size stays the same.
  auto patched = [&](std::size_t at, std::vector<std::uint8_t> patch) {
    std::vector<std::uint8_t> b = good;
    std::copy(patch.begin(), patch.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  std::vector<std::uint8_t> longer = good;
  longer.push_back(' ');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a part of the reason
  };
  // The patches hit the record count at byte 4, the header length at 8 and the record length at
  // 10. 32 + 32 is the start of the second field's descriptor, and its displacement lies 12 bytes
  // in. The expected 7 is the leading flag byte plus the 6 bytes of the first field. A count of 3
  // contradicts the two records present.
  const Case cases[] = {
      {"short header", {3, 1, 2}, "shorter than the 32-byte header"},
      {"header length 40", patched(8, {40, 0}), "1 to 254 field descriptors"},
      {"header length off by one", patched(8, {kSmallHeaderLength + 1, 0}), "is not 32 + 32 x"},
      {"terminator missing", patched(kSmallHeaderLength - 1, {0}), "0x0D terminator"},
      {"record length", patched(10, {kSmallRecordLength + 1, 0}), "differs from 1 + the sum"},
      {"displacement", patched(32 + 32 + 12, {8}), "has displacement 8, expected 7"},
      {"nameless field", patched(32 + 32, {0}), "field 2 has no name"},
      {"count above the data", patched(4, {3}), "does not match"},
      {"bytes after the end byte", longer, "does not match"},
      {"end byte replaced", patched(good.size() - 1, {'x'}), "does not match"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File("bad.dbf");
    test::WriteAllBytes(path, c.bytes);
    const std::string reason = CheckDbfFile(path);
    // A file wrongly passed gives an empty reason, which contains none of the expected texts and
    // so fails here too.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
  // A file that cannot be opened is an exception and not a reason, so callers must handle both.
  EXPECT_THROW(CheckDbfFile(dir.File("missing.dbf")), platform::FileError);
}

}  // namespace
}  // namespace kestrel
