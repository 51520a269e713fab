// File creation and the exchange layouts: the request file byte for byte, the
// layout lines, and the helpers every user of the exchange files goes through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// One expected field descriptor. The displacement is the field's offset within a record and starts
// at 1, because byte 0 holds the deletion flag. Each entry is the previous displacement plus the
// previous length: CXLX at 1 with length 4 puts YYBDM at 5, and BYZD at 1322 with length 2 ends
// the record at 1324 bytes.
struct Column {
  const char* name;
  char type;
  int length;
  int decimals;
  int displacement;
};

// The request file's columns as the batch-order client expects them.
const Column kRequestColumns[] = {
    {"CXLX", 'C', 4, 0, 1},       {"YYBDM", 'C', 10, 0, 5},    {"ZJZH", 'C', 20, 0, 15},
    {"ZJZHMM", 'C', 128, 0, 35},  {"WTFX", 'C', 4, 0, 163},    {"ZQDM", 'C', 16, 0, 167},
    {"JYSC", 'C', 3, 0, 183},     {"GDDM", 'C', 20, 0, 186},   {"WTJG", 'F', 11, 4, 206},
    {"WTJGLX", 'C', 1, 0, 217},   {"TCLX", 'C', 2, 0, 218},    {"SQFL", 'F', 10, 8, 220},
    {"KSRQ", 'N', 8, 0, 230},     {"JSRQ", 'N', 8, 0, 238},    {"JEXX", 'F', 15, 2, 246},
    {"JESX", 'F', 15, 2, 261},    {"SLXX", 'N', 15, 0, 276},   {"SLSX", 'N', 15, 0, 291},
    {"SQBH", 'C', 32, 0, 306},    {"SQLX", 'C', 2, 0, 338},    {"TCBH", 'C', 32, 0, 340},
    {"DWC", 'C', 254, 0, 372},    {"QQHS", 'N', 4, 0, 626},    {"SQRQ", 'N', 8, 0, 630},
    {"HYLB", 'C', 2, 0, 638},     {"WBZDYXH", 'N', 9, 0, 640}, {"IP", 'C', 16, 0, 649},
    {"MAC", 'C', 20, 0, 665},     {"VOL", 'C', 128, 0, 685},   {"TZXX", 'C', 254, 0, 813},
    {"TZXX2", 'C', 254, 0, 1067}, {"CLBZ", 'C', 1, 0, 1321},   {"BYZD", 'C', 2, 0, 1322},
};

// Builds the image of an empty request file from the table above and not from RequestFileLayout,
// so a mistake in the layout lines cannot hide in the expectation. The size is 32 header bytes +
// 33 x 32 descriptor bytes + 1 terminator = 1089. Bytes not set below stay zero, the record count
// at 4 to 7 among them.
std::vector<std::uint8_t> ExpectedRequestFile(const platform::LocalTime& day) {
  std::vector<std::uint8_t> bytes(1089, 0);
  bytes[0] = 3;
  bytes[1] = static_cast<std::uint8_t>(day.year % 100);
  bytes[2] = static_cast<std::uint8_t>(day.month);
  bytes[3] = static_cast<std::uint8_t>(day.day);
  // Header length and record length are two bytes each, low byte first: 1089 is 0x0441 and gives
  // 0x41, 0x04; 1324 is 0x052C and gives 0x2C, 0x05.
  bytes[8] = 1089 & 0xFF;
  bytes[9] = 1089 >> 8;
  bytes[10] = 1324 & 0xFF;
  bytes[11] = 1324 >> 8;
  std::size_t at = 32;
  for (const Column& c : kRequestColumns) {
    // Copied without its terminating zero; the rest of the 11-byte name area is already zero.
    std::copy(c.name, c.name + std::strlen(c.name),
              bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes[at + 11] = static_cast<std::uint8_t>(c.type);
    // The displacement needs two bytes from 256 on: 1067 for TZXX2 is 0x042B and gives 0x2B, 0x04.
    bytes[at + 12] = static_cast<std::uint8_t>(c.displacement & 0xFF);
    bytes[at + 13] = static_cast<std::uint8_t>(c.displacement >> 8);
    bytes[at + 16] = static_cast<std::uint8_t>(c.length);
    bytes[at + 17] = static_cast<std::uint8_t>(c.decimals);
    at += 32;
  }
  // After 33 descriptors the offset is 32 + 33 x 32 = 1088, the last byte of the file.
  bytes[at] = 0x0D;
  return bytes;
}

TEST(RequestFile, EnsureCreatesTheLayoutByteForByteAndThenLeavesItAlone) {
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_CX20240105.dbf");
  // The header carries the day of creation, so the day is read on both sides of the call; a run
  // across midnight matches one of the two images.
  const platform::LocalTime before = platform::LocalNow();
  EnsureRequestFile(path);
  const platform::LocalTime after = platform::LocalNow();
  const std::vector<std::uint8_t> bytes = test::ReadAllBytes(path);
  ASSERT_EQ(bytes.size(), 1089u);
  EXPECT_TRUE(bytes == ExpectedRequestFile(before) || bytes == ExpectedRequestFile(after));

  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  EXPECT_EQ(dbf.FieldCount(), 33);
  EXPECT_EQ(dbf.RecordLength(), 1324);
  EXPECT_EQ(dbf.Fields().Items(15).Name(), "JESX");
  EXPECT_EQ(dbf.Fields().Items(15).Displacement(), 261u);
  // With a record in it the file differs from a fresh one, so a second EnsureRequestFile that
  // created it again would show in the byte comparison.
  dbf.Append();
  dbf.FieldByName("WBZDYXH").SetAsInteger(7);
  dbf.Post();
  dbf.Close();

  const std::vector<std::uint8_t> with_record = test::ReadAllBytes(path);
  EnsureRequestFile(path);
  EXPECT_EQ(test::ReadAllBytes(path), with_record);
}

// The small file has four columns instead of the request file's 33 and is still left untouched.
// Being a readable DBF file is enough; the next test shows what happens when it is not.
TEST(RequestFile, AnExistingFileIsUsedWhateverItsLayout) {
  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "RZRQ_CX1.dbf", {"one"});
  const std::vector<std::uint8_t> before = test::ReadAllBytes(path);
  EnsureRequestFile(path);
  EXPECT_EQ(test::ReadAllBytes(path), before);
}

TEST(RequestFile, FailuresNameThePathAndTheCause) {
  test::TempDir dir;
  const std::string missing_dir = dir.File("no/such/dir/RZRQ_CX1.dbf");
  try {
    EnsureRequestFile(missing_dir);
    FAIL();
  } catch (const DbfError& e) {
    // The path comes twice, once from the text around the failure and once at the head of the
    // inner message. Only this start is compared, since the cause after it depends on the system;
    // the message for the broken file below is compared whole.
    const std::string head = GBK("打开dbf:") + missing_dir + GBK("失败：") + missing_dir;
    EXPECT_EQ(std::string(e.what()).rfind(head, 0), 0u) << platform::GbkToUtf8(e.what());
  }
  const std::string broken = dir.File("RZRQ_CX2.dbf");
  test::WriteAllBytes(broken, {3, 0, 0});
  try {
    EnsureRequestFile(broken);
    FAIL();
  } catch (const DbfError& e) {
    EXPECT_EQ(std::string(e.what()),
              GBK("打开dbf:") + broken + GBK("失败：") + broken + GBK("不是有效的DBF文件"));
  }
}

// Most of these limits follow from the descriptor: 11 bytes for a name with its closing zero leave
// 10 characters, and length and decimals have one byte each, so 255 is the largest value.
TEST(CreateDBFFile, RefusesLayoutsThatCannotMakeAValidFile) {
  test::TempDir dir;
  // One field above the limit of 254. The header would be 32 + 255 x 32 + 1 = 8193 bytes, which
  // two bytes can hold, so the number of fields has to be checked by itself.
  std::vector<std::string> too_many(255, "F|C|1");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"no lines", {}},
      {"empty name", {"|C|4"}},
      {"name of 11 characters", {"ABCDEFGHIJK|C|4"}},
      {"no type", {"NAME||4"}},
      {"length above 255", {"NAME|C|256"}},
      {"negative length", {"NAME|C|-1"}},
      {"decimals above 255", {"NAME|N|4|300"}},
      {"255 fields", too_many},
  };
  for (const auto& [name, layout] : cases) {
    const std::string path = dir.File("bad.dbf");
    EXPECT_FALSE(CreateDBFFile(path, layout)) << name;
    // A refused layout must leave nothing behind, because EnsureRequestFile goes on to use a file
    // it finds under the path.
    EXPECT_FALSE(platform::FileExists(path)) << name;
  }
}

TEST(CreateDBFFile, MissingOrNonNumericItemsCountAsZero) {
  test::TempDir dir;
  const std::string path = dir.File("zero.dbf");
  // A has a length that is no number, B lacks the fourth item, and C shows that just the first
  // character of the type item counts.
  ASSERT_TRUE(CreateDBFFile(path, {"A|C|x", "B|N|5", "C|Fxyz|6|y"}));
  TZtDBF dbf;
  dbf.SetFileName(path);
  dbf.Open();
  EXPECT_EQ(dbf.FieldByName("A").Length(), 0);
  EXPECT_EQ(dbf.FieldByName("B").Decimals(), 0);
  EXPECT_EQ(dbf.FieldByName("C").Type(), 'F');
  EXPECT_EQ(dbf.FieldByName("C").Decimals(), 0);
  // 1 byte for the deletion flag + 0 + 5 + 6.
  EXPECT_EQ(dbf.RecordLength(), 12);
}

TEST(CreateDBFFile, AFailedWriteRemovesThePartialFile) {
  test::TempDir dir;
  const std::string path = dir.File("partial.dbf");
  {
    // The replaced call must be undone at the end of this block, since EnsureRequestFile below
    // needs real writes to succeed.
    platform::FileCallsOverride restore;
    platform::ActiveFileCalls().write_at = [](platform::NativeFile f, std::int64_t o, const void* b,
                                              std::size_t n) {
      // Writes half of the bytes and reports that count, as a full disk might. It goes through
      // DefaultFileCalls because the active table now holds this very function.
      return platform::DefaultFileCalls().write_at(f, o, b, n / 2);
    };
    EXPECT_FALSE(CreateDBFFile(path, RequestFileLayout()));
  }
  EXPECT_FALSE(platform::FileExists(path));
  EnsureRequestFile(path);  // the next start-up creates it afresh
  EXPECT_EQ(test::ReadAllBytes(path).size(), 1089u);
}

// The client opens a reply file as soon as it appears, and the task the
// request file: creating a file must not depend on nobody opening it at once.
TEST(CreateDBFFile, AReaderThatOpensTheNewFileAtOnceDoesNotMakeTheCreationFail) {
  test::TempDir dir;
  const std::string path = dir.File("raced.dbf");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      try {
        // Opened without denying others anything and held for a moment, so that the creation often
        // meets an open handle. Between two rounds the path does not exist, and the FileError this
        // raises just leads to the next try.
        platform::File held = platform::File::Open(path, platform::FileMode::kReadOnly,
                                                   platform::FileShare::kDenyNone);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      } catch (const platform::FileError&) {
      }
    }
  });
  int failed = 0;
  for (int i = 0; i < 3000; ++i) {
    // Failures are counted and checked after the join: a fatal assertion here would leave the
    // function with the reader still running, and destroying a joinable thread ends the program.
    if (!CreateDBFFile(path, RequestFileLayout())) ++failed;
    platform::RemoveFile(path);
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
}

TEST(CreateDBFFile, GetDelimitedItem) {
  struct Case {
    const char* line;
    int k;
    const char* item;
  };
  // Items count from 1. A number outside the line gives an empty string, and an empty item keeps
  // its place, so C is item 3 of "A||C".
  const Case cases[] = {
      {"WTJG|F|11|4", 1, "WTJG"},
      {"WTJG|F|11|4", 3, "11"},
      {"WTJG|F|11|4", 4, "4"},
      {"CXLX|C|4", 4, ""},
      {"CXLX|C|4", 0, ""},
      {"CXLX|C|4", -1, ""},
      {"A||C", 2, ""},
      {"A||C", 3, "C"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDelimitedItem(c.line, '|', c.k), c.item) << c.line << " item " << c.k;
  }
}

TEST(ExchangeFiles, NamesMarksAndOpening) {
  EXPECT_EQ(ExchangeFilePath("/data/norv", kRequestFileName, 20240105),
            std::string("/data/norv") + platform::kPathSeparator + "RZRQ_CX20240105.dbf");
  EXPECT_EQ(ExchangeFilePath("d", kAnswerFileName, 7),
            std::string("d") + platform::kPathSeparator + "RZRQ_YD7.dbf");
  EXPECT_EQ(ExchangeFilePath("d", kTargetFileName, 7),
            std::string("d") + platform::kPathSeparator + "RZRQ_BD7.dbf");

  // Leading spaces are skipped and the first other character decides: upper-case X, F or Y means
  // handled. "0X" fails on its 0, and a blank mark means not handled.
  const std::pair<const char*, bool> marks[] = {
      {"X", true}, {" X", true},  {"F", true},  {"Y", true},   {"x", false},
      {"", false}, {"  ", false}, {"A", false}, {"0X", false},
  };
  for (const auto& [mark, handled] : marks) EXPECT_EQ(IsProcessedMark(mark), handled) << mark;

  test::TempDir dir;
  const std::string path = test::MakeSmallFile(dir, "o.dbf", {"one"});
  TZtDBF dbf;
  EXPECT_TRUE(OpenExchangeFile(dbf, path));
  EXPECT_TRUE(dbf.Active());
  EXPECT_TRUE(dbf.NoLockRead());
  EXPECT_FALSE(dbf.Exclusive());
  EXPECT_EQ(dbf.FileName(), path);
}

// The writer notes the reply files' counts on every request (through one
// handle kept open where that leaves the client free to replace the file); a
// file replaced under it is followed at once, so a count never comes from a
// file that is no longer there, and on Windows the client can always start
// the file afresh.
TEST(ExchangeFiles, TheCounterFollowsTheFileThePathNames) {
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_YD1.dbf");
  TExchangeFileCounter counter;
  EXPECT_EQ(counter.Count(path), 0) << "missing";
  test::MakeSmallFile(dir, "RZRQ_YD1.dbf", {"a", "b", "c"});
  EXPECT_EQ(counter.Count(path), 3);
  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, path);
    dbf.Append();
    dbf.Post();
  }
  EXPECT_EQ(counter.Count(path), 4);
  EXPECT_EQ(counter.Count(path, std::chrono::hours(1)), 4) << "read just now";

  // The client starts the file afresh: removed and made again, and renamed
  // over.
  ASSERT_TRUE(platform::RemoveFile(path));
  // Fewer records than before, so a count still taken from the removed file would show as 4.
  test::MakeSmallFile(dir, "RZRQ_YD1.dbf", {"x"});
  EXPECT_EQ(counter.Count(path), 1);
  test::MakeSmallFile(dir, "new.dbf", {"p", "q"});
  // Here the path names a file at every moment, so a counter that only noticed a missing file
  // would stay at the old count of 1.
  ASSERT_TRUE(platform::RenameFile(dir.File("new.dbf"), path));
  EXPECT_EQ(counter.Count(path), 2);
  ASSERT_TRUE(platform::RemoveFile(path));
  EXPECT_EQ(counter.Count(path), 0);
  EXPECT_EQ(counter.Count(dir.File("other.dbf")), 0);
}

}  // namespace
}  // namespace kestrel
