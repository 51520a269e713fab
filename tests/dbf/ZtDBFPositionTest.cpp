// Positioning, the header re-read that shows another program's appends, and
// the retries of a record that reads short.
#include <gtest/gtest.h>

#include <atomic>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "dbf/RecordSkip.h"
#include "dbf/ZtDBF.h"
#include "platform/File.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::kSmallHeaderLength;
using test::kSmallRecordLength;

bool BufferIsBlank(const TZtDBF& dbf) {
  const std::string record(dbf.RecordBuffer(), dbf.RecordLength());
  return record == std::string(record.size(), ' ');
}

TEST(ZtDBFPosition, EmptyFileAndPositionsPastTheEnd) {
  test::TempDir dir;
  TZtDBF empty;
  empty.SetFileName(test::MakeSmallFile(dir, "empty.dbf"));
  empty.Open();
  empty.First();
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.RecNo(), 1);

  TZtDBF dbf;
  dbf.SetFileName(test::MakeSmallFile(dir, "three.dbf", {"a", "b", "c"}));
  dbf.Open();
  dbf.Go(3 + 5);
  EXPECT_TRUE(dbf.Eof());
  EXPECT_FALSE(dbf.Bof());
  EXPECT_EQ(dbf.RecNo(), 8);
  EXPECT_TRUE(BufferIsBlank(dbf));
  dbf.Next();
  EXPECT_EQ(dbf.RecNo(), 9);
  dbf.Prior();
  dbf.Prior();
  EXPECT_EQ(dbf.RecNo(), 7);
  EXPECT_TRUE(dbf.Eof());

  dbf.Go(0);  // before the first record: record 1, Bof
  EXPECT_EQ(dbf.RecNo(), 1);
  EXPECT_TRUE(dbf.Bof());
  EXPECT_FALSE(dbf.Eof());
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "a");
  dbf.Next();
  dbf.Next();
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "c");
  EXPECT_FALSE(dbf.Eof());
  dbf.Next();
  EXPECT_TRUE(dbf.Eof());
  EXPECT_EQ(dbf.RecNo(), 4);
}

TEST(ZtDBFPosition, AppendsOfAnotherProcessBecomeVisibleWithoutReopening) {
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_CX1.dbf");
  EnsureRequestFile(path);
  ASSERT_EQ(test::RunCommand(test::AppenderCommand(path, 2, 100)).exit_code, 0);

  TZtDBF reader;
  OpenExchangeFile(reader, path);
  ASSERT_EQ(reader.RecordCount(), 2);
  TField& id = reader.FieldByName("WBZDYXH");

  // Go to the new record's number reads it.
  ASSERT_EQ(test::RunCommand(test::AppenderCommand(path, 1, 102)).exit_code, 0);
  reader.Go(3);
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(id.AsInteger(), 102);
  EXPECT_EQ(reader.RecordCount(), 3);

  // Refresh while RecNo already is the new record's number.
  reader.Go(4);
  ASSERT_TRUE(reader.Eof());
  ASSERT_EQ(test::RunCommand(test::AppenderCommand(path, 1, 103)).exit_code, 0);
  reader.Refresh();
  EXPECT_EQ(id.AsInteger(), 103);
  EXPECT_EQ(reader.RecNo(), 4);
  EXPECT_TRUE(reader.Eof());  // Refresh leaves the flags alone

  // Next from past the end goes further past it: a waiting reader must Go.
  reader.Go(5);
  ASSERT_TRUE(reader.Eof());
  ASSERT_EQ(test::RunCommand(test::AppenderCommand(path, 1, 104)).exit_code, 0);
  reader.Next();
  EXPECT_EQ(reader.RecNo(), 6);
  EXPECT_TRUE(reader.Eof());
  reader.Go(5);
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(id.AsInteger(), 104);
}

// The skip stops at the first unfinished record whichever read of three
// records holds it, at the first record counted but not in the file, or
// after the last; so does the look back from the end, up to a read that is
// finished whole. Both leave the position and the buffer alone.
TEST(ZtDBFPosition, TheSkipFindsTheFirstUnfinishedRecordAcrossItsReads) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> names;  // "d…" is finished
    std::int32_t from;
    std::int32_t counted_beyond;  // records the header counts past the file's
    std::int32_t expected;
    std::int32_t expected_tail;  // FirstOfUnfinishedTail's
  };
  const std::vector<Case> cases = {
      {{}, 1, 0, 1, 1},
      {{"d1", "d2", "d3", "d4", "d5", "d6", "d7"}, 1, 0, 8, 8},
      {{"d1", "d2", "d3", "u4", "d5"}, 1, 0, 4, 4},
      {{"d1", "d2", "d3", "d4", "d5", "u6", "u7"}, 1, 0, 6, 6},
      {{"u1", "d2"}, 1, 0, 1, 1},
      {{"u1", "d2", "d3", "u4"}, 2, 0, 4, 1},
      {{"d1", "d2", "d3", "d4"}, 0, 0, 5, 5},
      {{"d1", "d2", "d3", "d4"}, 1, 2, 5, 5},
      // From the end, a whole read of finished records ends the look back.
      {{"u1", "d2", "d3", "d4", "d5"}, 1, 0, 1, 6},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = test::MakeSmallFile(dir, std::to_string(n++) + ".dbf", c.names);
    if (c.counted_beyond > 0) {
      test::WriteBytesAt(path, 4, {static_cast<std::uint8_t>(c.names.size() + c.counted_beyond)});
    }
    TZtDBF dbf;
    dbf.SetFileName(path);
    dbf.SetReadRetryPause(0);
    dbf.Open();
    dbf.First();
    const std::string buffer(dbf.RecordBuffer(), dbf.RecordLength());
    const TField& name = dbf.FieldByName("NAME");
    const auto finished = [&](const char* record) { return record[name.Displacement()] == 'd'; };
    EXPECT_EQ(FirstUnfinishedRecord(dbf, c.from, finished, 3), c.expected);
    EXPECT_EQ(FirstOfUnfinishedTail(dbf, finished, 3), c.expected_tail);
    EXPECT_EQ(dbf.RecNo(), 1);
    EXPECT_EQ(std::string(dbf.RecordBuffer(), dbf.RecordLength()), buffer);
  }
}

TEST(ZtDBFPosition, RecordStillShortAfterAllReadsRaisesAndKeepsTheBuffer) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "short.dbf", {"one", "two"});
  // The header announces a third record of which only half is there.
  test::WriteBytesAt(path, 4, {3});
  std::vector<std::uint8_t> bytes = test::ReadAllBytes(path);
  bytes.resize(kSmallHeaderLength + 2 * kSmallRecordLength + kSmallRecordLength / 2, ' ');
  test::WriteAllBytes(path, bytes);

  // The retry count left at its default, and set lower (none: one read only).
  for (const int retries : {-1, 2, 0}) {
    SCOPED_TRACE(retries);
    TZtDBF dbf;
    dbf.SetFileName(path);
    dbf.SetReadRetryPause(0);
    if (retries >= 0) dbf.SetReadRetryCount(retries);
    dbf.Open();
    dbf.Go(2);
    std::atomic<int> reads{0};
    platform::FileCallsOverride restore;
    static std::atomic<int>* counter;
    counter = &reads;
    platform::ActiveFileCalls().read_at = [](platform::NativeFile f, std::int64_t offset, void* buf,
                                             std::size_t n) {
      ++*counter;
      return platform::DefaultFileCalls().read_at(f, offset, buf, n);
    };
    try {
      dbf.Go(3);
      FAIL();
    } catch (const DbfError& e) {
      EXPECT_EQ(std::string(e.what()), path + GBK("读取记录失败(记录号:") + "3" +
                                           GBK(",记录长度:") + "22" + GBK(", 读取长度:") + "11)");
    }
    EXPECT_EQ(reads.load(), retries >= 0 ? retries + 1 : 51);
    EXPECT_EQ(dbf.RecNo(), 2);
    EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "two");
  }
}

// Read ahead, a read serves the records after it from one call; the fetched
// records never outlive a header read or a write of the object's own, and a
// record the file does not hold whole is read (and fails) as without it.
TEST(ZtDBFPosition, ReadAheadFetchesTheNextRecordsTogetherUntilTheHeaderIsReadAgain) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "ahead.dbf", {"a", "b", "c", "d", "e"});
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.SetNoLockRead(true);
  dbf.SetReadRetryPause(0);
  dbf.SetReadRetryCount(0);
  dbf.SetReadAhead(3);
  dbf.Open();  // reads record 1 with 2 and 3
  static std::atomic<int> reads;
  platform::FileCallsOverride restore;
  platform::ActiveFileCalls().read_at = [](platform::NativeFile f, std::int64_t offset, void* buf,
                                           std::size_t n) {
    ++reads;
    return platform::DefaultFileCalls().read_at(f, offset, buf, n);
  };
  const auto name_at = [&](std::int32_t rec_no) {
    dbf.Go(rec_no);
    return dbf.FieldByName("NAME").AsString();
  };
  const auto name_offset = [](int rec_no) {
    return kSmallHeaderLength + (rec_no - 1) * kSmallRecordLength + 1;
  };

  reads = 0;
  EXPECT_EQ(name_at(2), "b");
  EXPECT_EQ(name_at(3), "c");
  EXPECT_EQ(reads.load(), 0);
  EXPECT_EQ(name_at(4), "d");  // fetches 4 and 5, the last the count knows
  EXPECT_EQ(name_at(5), "e");
  EXPECT_EQ(reads.load(), 1);

  test::WriteBytesAt(path, name_offset(5), {'E'});
  EXPECT_EQ(name_at(5), "e");  // fetched before the change
  dbf.Refresh();               // the header read drops what was fetched
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "E");

  EXPECT_EQ(name_at(4), "d");  // fetches 4 and 5 again
  reads = 0;
  dbf.WriteField(4, "NAME", "own");
  EXPECT_EQ(name_at(4), "own");  // the fetched record took the write
  EXPECT_EQ(name_at(5), "E");
  EXPECT_EQ(reads.load(), 0);

  // A sixth record announced but only half there.
  test::WriteBytesAt(path, 4, {6});
  std::vector<std::uint8_t> bytes = test::ReadAllBytes(path);
  bytes.resize(kSmallHeaderLength + 5 * kSmallRecordLength + kSmallRecordLength / 2, ' ');
  test::WriteAllBytes(path, bytes);
  dbf.Refresh();
  EXPECT_EQ(test::ErrorOf([&] { dbf.Go(6); }), path + GBK("读取记录失败(记录号:") + "6" +
                                                   GBK(",记录长度:") + "22" + GBK(", 读取长度:") +
                                                   "11)");
  EXPECT_EQ(dbf.RecNo(), 5);
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "E");
}

TEST(ZtDBFPosition, RecordCompletedDuringTheRetriesIsRead) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "late.dbf", {"one"});
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  platform::FileCallsOverride restore;
  static int short_reads;
  short_reads = 3;
  platform::ActiveFileCalls().read_at = [](platform::NativeFile f, std::int64_t offset, void* buf,
                                           std::size_t n) -> std::int64_t {
    if (n == kSmallRecordLength && short_reads > 0) {
      --short_reads;
      return 5;
    }
    return platform::DefaultFileCalls().read_at(f, offset, buf, n);
  };
  dbf.Refresh();
  EXPECT_EQ(short_reads, 0);
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "one");
}

TEST(ZtDBFPosition, AHeaderRewrittenWhileOpenCannotMoveReadsPastTheBuffer) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "grow.dbf", {"one", "two"});
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  test::WriteBytesAt(path, 8, {0xFF, 0x1F, 0x88, 0x13});  // header 8191, records 5000
  dbf.Refresh();
  dbf.Go(2);
  EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "two");
  EXPECT_EQ(dbf.RecordLength(), kSmallRecordLength);
}

}  // namespace
}  // namespace kestrel
