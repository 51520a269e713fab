// Appending and rewriting records: the bytes written, the system calls made,
// short writes, and the byte-range locks against another handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "dbf/ZtDBF.h"
#include "platform/File.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::ErrorOf;
using test::kSmallHeaderLength;
using test::kSmallRecordLength;
// Drives TZtDBF on small temporary files and judges it by raw bytes, the header count or another
// handle's view. Append or Edit prepares the record buffer, setters fill it, and Post locks,
// writes and unlocks; in a batch that work waits for EndAppendBatch. Call counts and injected
// failures come from changing the shared ActiveFileCalls table, so a FileCallsOverride is declared
// before each change. The lock tests need two handles of one process to exclude each other. Lock
// ranges start at kArea: a record's lock lies at kArea plus its file offset, and the whole area
// runs from 0x40000000 for 0xC0000000 bytes, ending at 0x100000000.
constexpr std::uint64_t kArea = 0x40000000;

// The number of attempts depends on timing, so the fixed head and tail are matched exactly and the
// middle need only be a nonzero decimal number. With timeout 40 the message must end in the tail
// text followed by 40.
bool IsLockFailure(const std::string& message, const std::string& path, std::uint32_t timeout) {
  const std::string head = path + GBK("加锁失败:尝试加锁次数:");
  const std::string tail = GBK("尝试加锁时间:") + std::to_string(timeout);
  // Guarantees at least one character between head and tail; without it the unsigned subtraction
  // below could wrap around, or substr could start past the end and throw.
  if (message.size() <= head.size() + tail.size()) return false;
  const std::string attempts =
      message.substr(head.size(), message.size() - head.size() - tail.size());
  return message.rfind(head, 0) == 0 &&
         message.compare(message.size() - tail.size(), tail.size(), tail) == 0 &&
         attempts.find_first_not_of("0123456789") == std::string::npos && attempts != "0";
}

// Reads the count straight from header bytes 4 to 7, low byte first, so 05 00 00 00 gives 5. It
// bypasses TZtDBF and any count a handle remembers. The file must hold at least 8 bytes.
std::uint32_t CountOnDisk(const std::string& path) {
  const auto bytes = test::ReadAllBytes(path);
  // The top byte is cast before the shift because a value of 128 or more shifted by 24 does not
  // fit a signed int.
  return bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
}

TEST(ZtDBFWrite, AppendWritesTheRecordTheEndByteAndThenTheCount) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "a.dbf");
  const std::vector<std::uint8_t> before = test::ReadAllBytes(path);
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  // Two rounds are needed to show that the second record starts on the end byte left by the first,
  // so the file ends with one such byte, not two.
  for (const char* name : {"first", "second"}) {
    dbf.Append();
    EXPECT_EQ(dbf.State(), dbfAppend);
    dbf.FieldByName("NAME").SetAsString(name);
    dbf.FieldByName("PRICE").SetAsFloat(1.5);
    dbf.Post();
    EXPECT_EQ(dbf.State(), dbfBrowse);
  }
  EXPECT_EQ(dbf.RecNo(), 2);
  EXPECT_EQ(dbf.RecordCount(), 2);

  const std::vector<std::uint8_t> after = test::ReadAllBytes(path);
  ASSERT_EQ(after.size(),
            static_cast<std::size_t>(kSmallHeaderLength + 2 * kSmallRecordLength + 1));
  EXPECT_EQ(after.back(), 0x1A);
  EXPECT_EQ(CountOnDisk(path), 2u);
  // Only the count changed in the header; the descriptors are untouched.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kSmallHeaderLength); ++i) {
    if (i < 4 || i > 7) {
      EXPECT_EQ(after[i], before[i]) << "header byte " << i;
    }
  }
  const std::string second(after.begin() + kSmallHeaderLength + kSmallRecordLength,
                           after.end() - 1);
  // The 22-byte record in full: a blank deletion flag, the six bytes of NAME, 1.50 right-aligned
  // up to offset 19, and two blank bytes from offset 20.
  EXPECT_EQ(second, " second" + std::string(9, ' ') + "1.50  ");
}

TEST(ZtDBFWrite, EditRewritesOneRecordAsRead) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "e.dbf", {"one", "two", "three"});
  // Written before Open, so the flag is part of the record that Go(2) loads; an Edit that built a
  // fresh record would lose it.
  test::WriteBytesAt(path, kSmallHeaderLength + kSmallRecordLength, {'*'});  // flagged by others
  const std::vector<std::uint8_t> before = test::ReadAllBytes(path);
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.SetNoLockRead(true);
  dbf.Open();
  dbf.Go(2);
  dbf.Edit();
  dbf.FieldByName("BYZD").SetAsString("X");
  dbf.Post();
  EXPECT_EQ(dbf.LockMode(), lmArea);

  std::vector<std::uint8_t> expected = before;
  // Record 2 starts one record length after the header, and BYZD starts at offset 20 within it, so
  // a single byte of the file may differ.
  expected[kSmallHeaderLength + kSmallRecordLength + 20] = 'X';
  EXPECT_EQ(test::ReadAllBytes(path), expected);  // deletion flag kept, nothing else moved
}

TEST(ZtDBFWrite, PostOutsideTheRecordsIsRefused) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "o.dbf", {"one"});
  const std::vector<std::uint8_t> before = test::ReadAllBytes(path);
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  // Neither Go nor Edit raises for a position without a record; the refusal comes from Post, which
  // also returns the state to browse.
  dbf.Go(3);  // past the end
  dbf.Edit();
  EXPECT_EQ(ErrorOf([&] { dbf.Post(); }), path + GBK("写文件失败！"));
  EXPECT_EQ(dbf.State(), dbfBrowse);

  TZtDBF empty;
  empty.SetFileName(test::MakeSmallFile(dir, "empty.dbf"));
  empty.Open();  // RecNo 0
  empty.Edit();
  EXPECT_EQ(ErrorOf([&] { empty.Post(); }), empty.FileName() + GBK("写文件失败！"));
  EXPECT_EQ(test::ReadAllBytes(path), before);
  // A file made without records is just its header, with no end byte, so an unchanged size means
  // that Post added nothing.
  EXPECT_EQ(test::ReadAllBytes(empty.FileName()).size(),
            static_cast<std::size_t>(kSmallHeaderLength));
}

struct CallCounts {
  int reads = 0, writes = 0, locks = 0, unlocks = 0;
  int total() const { return reads + writes + locks + unlocks; }
};
// Global because the replacement functions capture nothing. Assign {} before the operation to be
// measured.
CallCounts g_calls;

// Counts calls made through the table by whichever handle makes them, so other handles must be
// idle while a figure is taken. Each replacement forwards to DefaultFileCalls, so the real work
// still happens; forwarding to the active table would recurse.
void CountCalls() {
  auto& calls = platform::ActiveFileCalls();
  calls.read_at = [](platform::NativeFile f, std::int64_t o, void* b, std::size_t n) {
    ++g_calls.reads;
    return platform::DefaultFileCalls().read_at(f, o, b, n);
  };
  calls.write_at = [](platform::NativeFile f, std::int64_t o, const void* b, std::size_t n) {
    ++g_calls.writes;
    return platform::DefaultFileCalls().write_at(f, o, b, n);
  };
  calls.try_lock = [](platform::NativeFile f, std::uint64_t o, std::uint64_t n) {
    ++g_calls.locks;
    return platform::DefaultFileCalls().try_lock(f, o, n);
  };
  calls.unlock = [](platform::NativeFile f, std::uint64_t o, std::uint64_t n) {
    ++g_calls.unlocks;
    return platform::DefaultFileCalls().unlock(f, o, n);
  };
}

TEST(ZtDBFWrite, SystemCallsPerOperation) {
  test::TempDir dir;
  TZtDBF dbf;
  dbf.SetFileName(test::MakeSmallFile(dir, "c.dbf", {"one", "two"}));
  dbf.SetNoLockRead(true);
  dbf.Open();
  // Installed after Open, whose own reads are therefore not counted.
  platform::FileCallsOverride restore;
  CountCalls();

  g_calls = {};
  dbf.Append();
  dbf.FieldByName("NAME").SetAsString("three");
  dbf.Post();  // lock, header read, record write, header write, unlock
  // The header is read again under the lock because another handle may have appended since Open;
  // the new record's place depends on the current count.
  EXPECT_EQ(g_calls.total(), 5);
  EXPECT_EQ(g_calls.locks, 1);

  g_calls = {};
  dbf.Go(1);  // a known record, no lock
  EXPECT_EQ(g_calls.total(), 1);

  g_calls = {};
  dbf.Edit();
  dbf.FieldByName("BYZD").SetAsString("X");
  dbf.Post();  // lock, write, unlock
  // An edit leaves the count alone, so it needs neither the header read nor the header write of an
  // append.
  EXPECT_EQ(g_calls.total(), 3);
}

// The request writer's batches: nothing reaches the file before the batch
// ends, then the records go after whatever another appender added meanwhile,
// with one lock, one record write and one header write; a failed batch
// counts none and leaves nothing behind for the next.
TEST(ZtDBFWrite, AppendBatchWritesItsRecordsAtItsEndUnderOneLock) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "b.dbf", {"one"});
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.SetNoLockRead(true);
  // Keeps the lock failure provoked further down short.
  dbf.SetLockTimeout(40);
  dbf.Open();
  const auto append = [](TZtDBF& to, const char* name) {
    to.Append();
    to.FieldByName("NAME").SetAsString(name);
    to.Post();
  };
  dbf.BeginAppendBatch();
  append(dbf, "two");
  append(dbf, "three");
  EXPECT_EQ(CountOnDisk(path), 1u);
  EXPECT_EQ(test::ReadAllBytes(path).size(),
            static_cast<std::size_t>(kSmallHeaderLength + kSmallRecordLength + 1));
  TZtDBF other;
  other.SetFileName(path);
  other.Open();
  // Succeeds while the batch is open, which shows that a batch holds no lock until it ends.
  append(other, "other");

  platform::FileCallsOverride restore;
  CountCalls();
  g_calls = {};
  EXPECT_EQ(dbf.EndAppendBatch(), 2);
  // Lock, header read, one write for both records, header write, unlock: the same five calls as a
  // single append.
  EXPECT_EQ(g_calls.total(), 5);
  EXPECT_EQ(g_calls.writes, 2);
  EXPECT_FALSE(dbf.InAppendBatch());
  EXPECT_EQ(dbf.RecNo(), 4);
  EXPECT_EQ(CountOnDisk(path), 4u);
  const std::vector<std::uint8_t> bytes = test::ReadAllBytes(path);
  ASSERT_EQ(bytes.size(),
            static_cast<std::size_t>(kSmallHeaderLength + 4 * kSmallRecordLength + 1));
  // Starts after the header, whose bytes might hold the same value; a second hit would be an old
  // end byte left between records.
  EXPECT_EQ(std::count(bytes.begin() + kSmallHeaderLength, bytes.end(), 0x1A), 1);
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    const auto at = bytes.begin() + kSmallHeaderLength + i * kSmallRecordLength;
    // Skips the deletion flag and takes the six bytes of NAME with their padding.
    names.emplace_back(at + 1, at + 7);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one   ", "other ", "two   ", "three "}));

  platform::File client = platform::File::Open(path, platform::FileMode::kOpenExisting);
  ASSERT_TRUE(client.TryLock(kArea, 0xC0000000));
  dbf.BeginAppendBatch();
  append(dbf, "lost");
  // The failure surfaces at EndAppendBatch, since Post within a batch takes no lock. The batch is
  // closed even so, and its records are dropped.
  EXPECT_TRUE(IsLockFailure(ErrorOf([&] { dbf.EndAppendBatch(); }), path, 40));
  EXPECT_FALSE(dbf.InAppendBatch());
  client.Unlock(kArea, 0xC0000000);
  dbf.BeginAppendBatch();
  append(dbf, "five");
  EXPECT_EQ(dbf.EndAppendBatch(), 1);
  EXPECT_EQ(CountOnDisk(path), 5u);
  const std::vector<std::uint8_t> last = test::ReadAllBytes(path);
  EXPECT_EQ(std::string(last.end() - kSmallRecordLength - 1, last.end()),
            " five" + std::string(17, ' ') + "\x1A")
      << "the failed batch's record is not written with the next";
}

// The matcher's look at a record before it marks it: one field from the
// file as it stands now, the buffer and the position left alone.
TEST(ZtDBFWrite, ReadFieldOfReadsOneFieldOfTheFileAndLeavesTheBufferAlone) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "f.dbf", {"one", "two"});
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);  // on record 1
  TZtDBF other;
  OpenExchangeFile(other, path);
  other.Go(2);
  other.Edit();
  other.FieldByName("NAME").SetAsString("zwei");
  other.Post();
  other.Append();
  other.FieldByName("NAME").SetAsString("three");
  other.Post();

  platform::FileCallsOverride restore;
  // Counting starts after the other handle's edit and append. At this point dbf still knows two
  // records, while the file holds three.
  CountCalls();
  std::array<char, 256> bytes;
  const auto text = [&] { return std::string(StoredFieldText(bytes.data(), 6)); };
  g_calls = {};
  // The lower-case name shows that the field lookup ignores case.
  ASSERT_TRUE(dbf.ReadFieldOf(2, "name", bytes));
  EXPECT_EQ(text(), "zwei") << "the file's bytes, not a buffer's";
  EXPECT_EQ(g_calls.total(), 1);
  g_calls = {};
  ASSERT_TRUE(dbf.ReadFieldOf(3, "NAME", bytes));  // beyond the count known: the header first
  EXPECT_EQ(text(), "three");
  EXPECT_EQ(g_calls.total(), 2);
  EXPECT_EQ(dbf.RecNo(), 1);
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "one");
  // False means that the file has no such record, here 4 of 3 or record 0; an unknown field name
  // raises instead.
  EXPECT_FALSE(dbf.ReadFieldOf(4, "NAME", bytes));
  EXPECT_FALSE(dbf.ReadFieldOf(0, "NAME", bytes));
  EXPECT_EQ(ErrorOf([&] { dbf.ReadFieldOf(1, "NOPE", bytes); }), path + GBK("找不到字段") + "NOPE");
}

TEST(ZtDBFWrite, ShortWritesAndReadsRaiseAndReleaseTheLock) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "w.dbf", {"one"});
  // Static so that the replacement functions can reach them without captures.
  static int fail_write, fail_read;
  struct Case {
    const char* name;
    int write_to_fail;  // 1-based among the Post's writes, 0 for none
    bool fail_header_read;
    std::string message;
  };
  const Case cases[] = {
      {"record write", 1, false, GBK("写文件失败！")},
      {"header write", 2, false, GBK("写文件头失败")},
      {"header read", 0, true, GBK("读取文件头失败，或不是有效的DBF文件！")},
  };
  for (const Case& c : cases) {
    TZtDBF dbf;
    dbf.SetFileName(path);
    dbf.Open();
    // Taken anew for each case, because the cases share one file and an earlier one may have
    // changed it.
    const std::uint32_t count = CountOnDisk(path);
    platform::FileCallsOverride restore;
    fail_write = c.write_to_fail;
    fail_read = c.fail_header_read ? 1 : 0;
    auto& calls = platform::ActiveFileCalls();
    calls.write_at = [](platform::NativeFile f, std::int64_t o, const void* b, std::size_t n) {
      // Counts down to the failing call: from 2, the first write passes and leaves 1, the second
      // reaches 0 and reports half its bytes without writing them. At 0 the test is skipped, so
      // later writes pass.
      if (fail_write > 0 && --fail_write == 0) return static_cast<std::int64_t>(n / 2);
      return platform::DefaultFileCalls().write_at(f, o, b, n);
    };
    calls.read_at = [](platform::NativeFile f, std::int64_t o, void* b, std::size_t n) {
      if (fail_read > 0 && --fail_read == 0) return std::int64_t{7};
      return platform::DefaultFileCalls().read_at(f, o, b, n);
    };
    dbf.Append();
    EXPECT_EQ(ErrorOf([&] { dbf.Post(); }), path + c.message) << c.name;
    EXPECT_EQ(dbf.State(), dbfBrowse) << c.name;
    if (c.write_to_fail == 1 || c.fail_header_read) {
      EXPECT_EQ(CountOnDisk(path), count) << c.name;
    }
    platform::File other = platform::File::Open(path, platform::FileMode::kOpenExisting);
    // dbf is still open here, so the lock must have been released by the failed Post, not by
    // closing the file.
    EXPECT_TRUE(other.TryLock(kArea, 0xC0000000)) << c.name << ": lock left behind";
  }
}

TEST(ZtDBFWrite, RecordLockOfAnotherHandleBlocksThatRecordOnly) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "r.dbf", {"one", "two", "three"});
  platform::File client = platform::File::Open(path, platform::FileMode::kOpenExisting);
  // The range of record 2 alone: one record length past the header, for one record length.
  ASSERT_TRUE(client.TryLock(kArea + kSmallHeaderLength + kSmallRecordLength, kSmallRecordLength));

  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.SetNoLockRead(true);
  dbf.SetLockTimeout(50);
  dbf.Open();
  dbf.Go(2);  // reads take no lock
  dbf.Edit();
  dbf.FieldByName("BYZD").SetAsString("X");
  const std::string error = ErrorOf([&] { dbf.Post(); });
  EXPECT_TRUE(IsLockFailure(error, path, 50)) << platform::GbkToUtf8(error);

  dbf.Go(3);
  dbf.Edit();
  dbf.FieldByName("BYZD").SetAsString("X");
  dbf.Post();
  dbf.Go(2);
  // Go reads the record from the file again, so the X set before the failed Post is gone from the
  // buffer too.
  EXPECT_EQ(dbf.FieldByName("BYZD").AsString(), "");
  dbf.Go(3);
  EXPECT_EQ(dbf.FieldByName("BYZD").AsString(), "X");

  // An append locks the whole area, the held record included.
  dbf.Append();
  EXPECT_TRUE(IsLockFailure(ErrorOf([&] { dbf.Post(); }), path, 50));
  client.Unlock(kArea + kSmallHeaderLength + kSmallRecordLength, kSmallRecordLength);
  dbf.Append();
  dbf.Post();
  // Three records plus the one append that got its lock; the refused append was not counted.
  EXPECT_EQ(CountOnDisk(path), 4u);
}

TEST(ZtDBFWrite, AreaLockOfAnotherHandleBlocksAppendsAndEdits) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "area.dbf", {"one"});
  platform::File client = platform::File::Open(path, platform::FileMode::kOpenExisting);
  ASSERT_TRUE(client.TryLock(kArea, 0xC0000000));
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.SetNoLockRead(true);
  dbf.SetLockTimeout(40);
  dbf.Open();
  dbf.Append();
  // Append itself takes no lock, so the failure appears at Post.
  EXPECT_TRUE(IsLockFailure(ErrorOf([&] { dbf.Post(); }), path, 40));
  dbf.Go(1);
  dbf.Edit();
  EXPECT_TRUE(IsLockFailure(ErrorOf([&] { dbf.Post(); }), path, 40));
  // Works under the foreign area lock because SetNoLockRead(true) keeps reads from asking for one.
  dbf.Refresh();  // reads go on
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "one");
  EXPECT_EQ(CountOnDisk(path), 1u);
}

}  // namespace
}  // namespace kestrel
