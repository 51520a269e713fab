// Processed marks: where the mark lands, where the object is left, and the
// retries while the client holds the record's lock.
#include "forward/ProcessedMarks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/U_WriteLog.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "platform/File.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::kSmallHeaderLength;
using test::kSmallRecordLength;

// Each test starts with an open file of three records whose marks are blank, plus a log of its
// own. MarkOnDisk reads the file itself, so it shows what was written and not what the object's
// buffer holds.
class ProcessedMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = test::MakeSmallFile(dir_, "RZRQ_YD1.dbf", {"one", "two", "three"});
    OpenExchangeFile(dbf_, path_);
  }

  std::string MarkOnDisk(int rec_no) {
    const auto bytes = test::ReadAllBytes(path_);
    // Record numbers start at 1 and the mark is two bytes at offset 20 of its record: for record 3
    // that is the header, two whole records and 20 bytes.
    const std::size_t at = kSmallHeaderLength + (rec_no - 1) * kSmallRecordLength + 20;
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 2));
  }

  // The failure lines written so far.
  std::vector<std::string> FailureLines() {
    // The log has to be written out before its files are read, or the last lines could be missing.
    EXPECT_TRUE(log_.WaitUntilWritten(5000));
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(log_dir_.path())) {
      const auto bytes = test::ReadAllBytes(entry.path().string());
      std::string text(bytes.begin(), bytes.end());
      for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break still counts.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(GBK("打处理标志失败:")) != std::string::npos) lines.push_back(line);
        start = end + 1;
      }
    }
    return lines;
  }

  test::TempDir dir_;
  test::TempDir log_dir_;
  // Declared after log_dir_, so the directory exists before the log is opened and is removed only
  // after the log is gone.
  TZtWriteLog log_{"marks", log_dir_.path(), 10};
  std::string path_;
  TZtDBF dbf_;
};

TEST_F(ProcessedMarksTest, MarksTheCurrentOrAnotherRecordAndStaysWhereItWas) {
  dbf_.Go(2);
  EXPECT_TRUE(MarkProcessed(dbf_, 2, kMarkHandled, log_));
  EXPECT_EQ(dbf_.RecNo(), 2);
  // The mark shows in the object's buffer too, not just on disk.
  EXPECT_EQ(dbf_.FieldByName("BYZD").AsString(), "X");

  EXPECT_TRUE(MarkProcessed(dbf_, 3, kMarkUnusable, log_));
  EXPECT_EQ(dbf_.RecNo(), 2);
  EXPECT_EQ(dbf_.FieldByName("NAME").AsString(), "two");  // back on the noted record
  // Record 1 was never marked and keeps its two blanks; the one-letter marks of the others are
  // padded to the field's width.
  EXPECT_EQ(MarkOnDisk(1), "  ");
  EXPECT_EQ(MarkOnDisk(2), "X ");
  EXPECT_EQ(MarkOnDisk(3), "F ");
  EXPECT_TRUE(FailureLines().empty());
}

// What the file sees of one mark: the record's lock, one write of the mark's
// two bytes, the unlock; nothing read, nothing else written.
struct TCallCount {
  int reads = 0, locks = 0, unlocks = 0;
  std::vector<std::pair<std::int64_t, std::size_t>> writes;  // offset, length
};
// The replacement file calls capture nothing, so they reach the running test's counts through this
// pointer.
TCallCount* g_calls;

TEST_F(ProcessedMarksTest, AMarkWritesOnlyItsFieldUnderTheRecordLock) {
  dbf_.Go(2);  // the buffer holds "two" from now on
  {
    // The client rewrites both records meanwhile.
    TZtDBF client;
    OpenExchangeFile(client, path_);
    for (int rec_no : {2, 3}) {
      client.Go(rec_no);
      client.Edit();
      client.FieldByName("NAME").SetAsString("new");
      client.Post();
    }
  }
  // Taken after the client's writes, so any later difference comes from the marking alone.
  const auto before = test::ReadAllBytes(path_);
  TCallCount calls;
  g_calls = &calls;
  {
    // Puts the usual file calls back at the end of the block, before the file is read again and
    // before calls goes out of scope.
    platform::FileCallsOverride restore;
    platform::FileCalls& active = platform::ActiveFileCalls();
    // Each replacement counts and then passes the call on to the default one, so the mark really
    // reaches the disk.
    active.read_at = [](platform::NativeFile f, std::int64_t o, void* b, std::size_t n) {
      ++g_calls->reads;
      return platform::DefaultFileCalls().read_at(f, o, b, n);
    };
    active.write_at = [](platform::NativeFile f, std::int64_t o, const void* b, std::size_t n) {
      g_calls->writes.emplace_back(o, n);
      return platform::DefaultFileCalls().write_at(f, o, b, n);
    };
    active.try_lock = [](platform::NativeFile f, std::uint64_t o, std::uint64_t n) {
      ++g_calls->locks;
      return platform::DefaultFileCalls().try_lock(f, o, n);
    };
    active.unlock = [](platform::NativeFile f, std::uint64_t o, std::uint64_t n) {
      ++g_calls->unlocks;
      return platform::DefaultFileCalls().unlock(f, o, n);
    };
    for (int rec_no : {2, 3}) {  // the current record and another
      // Clears the counts for each record; g_calls still points at the same object.
      calls = {};
      EXPECT_TRUE(MarkProcessed(dbf_, rec_no, kMarkHandled, log_));
      EXPECT_EQ(calls.reads, 0) << rec_no;
      EXPECT_EQ(calls.locks, 1) << rec_no;
      EXPECT_EQ(calls.unlocks, 1) << rec_no;
      const std::int64_t mark_at = kSmallHeaderLength + (rec_no - 1) * kSmallRecordLength + 20;
      // A single write of two bytes at the mark. Writing the whole record from the buffer would
      // put the old name "two" back over the client's "new".
      EXPECT_EQ(calls.writes, (std::vector<std::pair<std::int64_t, std::size_t>>{{mark_at, 2}}));
    }
  }
  auto expected = before;
  for (int rec_no : {2, 3}) {
    // One byte per record is enough: the mark goes from two blanks to "X ", so its second byte
    // stays as it was.
    expected[kSmallHeaderLength + (rec_no - 1) * kSmallRecordLength + 20] = 'X';
  }
  EXPECT_EQ(test::ReadAllBytes(path_), expected) << "the client's names stay";
  EXPECT_EQ(dbf_.RecNo(), 2);
  EXPECT_EQ(dbf_.FieldByName("BYZD").AsString(), "X");
}

TEST_F(ProcessedMarksTest, ClientHoldingTheRecordLockMakesThreeRetriesThenFalse) {
  // A second handle on the same file plays the client. Its lock covers record 2 only, which starts
  // one record length after the header, shifted by the offset 0x40000000.
  platform::File client = platform::File::Open(path_, platform::FileMode::kOpenExisting);
  ASSERT_TRUE(
      client.TryLock(0x40000000 + kSmallHeaderLength + kSmallRecordLength, kSmallRecordLength));
  dbf_.SetLockTimeout(20);
  EXPECT_FALSE(MarkProcessed(dbf_, 2, kMarkHandled, log_, 5));
  // A mark that never got its lock leaves the record's bytes alone.
  EXPECT_EQ(MarkOnDisk(2), "  ");
  EXPECT_TRUE(dbf_.Active());  // re-opened by the retries

  const std::vector<std::string> lines = FailureLines();
  ASSERT_EQ(lines.size(), 4u);  // the first attempt and three retries
  // The path appears twice: once as the file named by the marking's own message, and once at the
  // start of the lock error's text that follows it.
  const std::string head = GBK("记录号[2]标记[X]向接口库[") + path_ + GBK("]打处理标志失败:") +
                           path_ + GBK("加锁失败:尝试加锁次数:");
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(head), std::string::npos) << platform::GbkToUtf8(line);
  }

  // Another record is not held: it is marked at once.
  EXPECT_TRUE(MarkProcessed(dbf_, 3, kMarkHandled, log_, 5));
  EXPECT_EQ(MarkOnDisk(3), "X ");
}

// Refusals still to come; global because the replacement lock call captures nothing.
int g_lock_refusals;

TEST_F(ProcessedMarksTest, LockThatComesFreeDuringTheRetriesIsMarked) {
  dbf_.SetLockTimeout(0);  // one lock attempt per Post
  platform::FileCallsOverride restore;
  // With one lock attempt per Post, the first two attempts at marking fail and log a line each,
  // and the third gets the lock. That makes two failure lines and a result of true.
  g_lock_refusals = 2;
  platform::ActiveFileCalls().try_lock = [](platform::NativeFile f, std::uint64_t o,
                                            std::uint64_t n) {
    if (g_lock_refusals > 0) {
      --g_lock_refusals;
      return false;
    }
    return platform::DefaultFileCalls().try_lock(f, o, n);
  };
  EXPECT_TRUE(MarkProcessed(dbf_, 1, kMarkHandled, log_, 1));
  EXPECT_EQ(MarkOnDisk(1), "X ");
  EXPECT_EQ(FailureLines().size(), 2u);
}

TEST_F(ProcessedMarksTest, OtherFailuresAreLoggedOnceAndNotRetried) {
  dbf_.Close();
  // A closed file is no lock failure, so the call gives up after one attempt, with one line in the
  // log.
  EXPECT_FALSE(MarkProcessed(dbf_, 1, kMarkHandled, log_, 60000));
  std::vector<std::string> lines = FailureLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(GBK("记录号[1]标记[X]向接口库[") + path_ + GBK("]打处理标志失败:") +
                          GBK("文件尚未打开")),
            std::string::npos)
      << platform::GbkToUtf8(lines[0]);

  OpenExchangeFile(dbf_, path_);
  EXPECT_FALSE(MarkProcessed(dbf_, 9, kMarkHandled, log_, 60000));  // no such record
  // FailureLines reads the whole log, so this is the line from the closed file plus one new line
  // for record 9.
  EXPECT_EQ(FailureLines().size(), 2u);
  // The size is still that of the header, three records and one closing byte: marking a record
  // past the end must not make the file grow.
  EXPECT_EQ(test::ReadAllBytes(path_).size(),
            static_cast<std::size_t>(kSmallHeaderLength + 3 * kSmallRecordLength + 1));
}

}  // namespace
}  // namespace kestrel
