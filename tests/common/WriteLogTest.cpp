#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/U_WriteLog.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "support/messaging/Eventually.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kestrel {
namespace {

using namespace std::chrono_literals;
// An upper limit in milliseconds, far above what a test needs; reaching it fails the test.
constexpr std::uint32_t kWaitMs = 20000;

struct LogLine {
  // Of fixed width, so within one day two stamps compare as text in the order of their times.
  std::string stamp;  // hhmmss.zzz
  int level = 0;
  std::uint32_t thread = 0;
  std::string text;
};

std::string ReadFile(const std::string& path) {
  // Binary, so that "\r\n" arrives unchanged for ReadLog on Windows too. A missing file reads as
  // empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the content is in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary) << content;
}

// Every line of a log file; a line not in the log's format fails the test.
std::vector<LogLine> ReadLog(const std::string& path) {
  // Takes "120000.123[0][4711]: text" apart into stamp, level, thread and text. The last group
  // uses [^] because a dot would not match a lone line break inside the text; the level may be
  // negative.
  static const std::regex kLine(R"(^(\d{6}\.\d{3})\[(-?\d+)\]\[(\d+)\]: ([^]*)$)");
  std::vector<LogLine> lines;
  const std::string all = ReadFile(path);
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find("\r\n", at);
    // Without an end there is no next line to go on from, so reading stops after the failure is
    // recorded.
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated line in " << path;
      break;
    }
    const std::string line = all.substr(at, end - at);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      lines.push_back({m[1], std::stoi(m[2]), static_cast<std::uint32_t>(std::stoul(m[3])), m[4]});
    } else {
      ADD_FAILURE() << "not a log line: " << line;
    }
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> TextsOf(const std::string& path) {
  std::vector<std::string> texts;
  for (const LogLine& line : ReadLog(path)) texts.push_back(line.text);
  return texts;
}

// Follows the shifted clock: after MoveToNoon it names the day moved to.
std::string Today() { return platform::FormatDate(platform::LocalNow()); }

// Moves both clocks to noon `days` days from today, so that no test step
// crosses a midnight by accident.
void MoveToNoon(int days) {
  // Cleared first, because the time read next must be the real one; otherwise a second call would
  // count its days from the day already moved to.
  platform::SetClockOffsetForTesting(0ms);
  const platform::LocalTime now = platform::LocalNow();
  const auto since_midnight = std::chrono::hours(now.hour) + std::chrono::minutes(now.minute) +
                              std::chrono::seconds(now.second) +
                              std::chrono::milliseconds(now.millisecond);
  // At 15:30 with days = 1 the offset is 36 h less 15.5 h, which is 20.5 h and lands on 12:00
  // tomorrow.
  platform::SetClockOffsetForTesting(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::hours(24 * days + 12) - since_midnight));
}

void AdvanceClock(std::chrono::milliseconds by) {
  // Adds to the offset in force, so it can follow MoveToNoon without undoing it.
  platform::SetClockOffsetForTesting(platform::ClockOffsetForTesting() + by);
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostExecutableDirForTesting(exe_.path());
    platform::ForceDirectories(dir_);
  }
  // Runs after the test body's own writers are destroyed, so their last lines still see the test's
  // directory and clock.
  void TearDown() override {
    platform::SetHostExecutableDirForTesting("");
    platform::SetClockOffsetForTesting(0ms);
  }

  // Call it before making the writer, whose constructor already takes the level from this file.
  void WriteIni(const std::string& content) { WriteFile(exe_.File("ZtServerInfo.ini"), content); }

  // The writer as the task makes it.
  std::unique_ptr<TZtWriteLog> TaskLog(double max_file_size_mb = 100.0) {
    auto log = std::make_unique<TZtWriteLog>("KESTREL", dir_, max_file_size_mb);
    // Raises the level to 5 when there is no ini file. A new writer stands at 0 and would drop the
    // lines of level 2 that some tests write.
    log->ReadLogLevel("LogLevel", 5);
    return log;
  }

  std::string FileOf(const std::string& category, const std::string& suffix = "") const {
    // Built at the time of the call, so the date changes with the clock. A suffix "_1" gives the
    // name of the first rotated file of that day.
    return platform::JoinPath(dir_, "KESTREL_" + category + "_" + Today() + suffix + ".log");
  }

  test::TempDir exe_;
  // Has to stay below exe_, whose path it needs when the members are initialised.
  std::string dir_ = platform::JoinPath(exe_.File("Logs"), "KESTRELLog_3");
};

struct LevelCase {
  const char* what;
  const char* ini;  // nullptr: no ini file
  // The level right after construction: 0 unless the ini sets one.
  int created_level;
  // The level after ReadLogLevel, whose default of 5 takes effect when the ini has no such key.
  int level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.what; }

class WriteLogLevelTest : public WriteLogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(WriteLogLevelTest, LevelComesFromTheIniAndFiltersLines) {
  const LevelCase& c = GetParam();
  if (c.ini != nullptr) WriteIni(c.ini);
  TZtWriteLog log("KESTREL", dir_, 100.0);
  EXPECT_EQ(log.Level(), c.created_level);
  EXPECT_EQ(log.ReadLogLevel("LogLevel", 5), c.level);
  EXPECT_EQ(log.Level(), c.level);

  // A line is written when its level is not above the writer's. With level 3 the two lines of
  // level 0 pass and the one of level 4 does not; with -1 none does.
  log.WriteLog("level zero", "COM");
  log.WriteLog("level four", "COM", 4);
  log.WriteLogFmt(0, "COM", "", "formatted %d", 0);
  ASSERT_TRUE(log.WaitUntilWritten(kWaitMs));

  std::vector<std::string> expected;
  if (c.level >= 0) expected = {"level zero", "formatted 0"};
  // Goes between the two others, as it was written second. A level of 4 or more implies that the
  // list is already filled, so begin() + 1 is valid.
  if (c.level >= 4) expected.insert(expected.begin() + 1, "level four");
  if (expected.empty()) {
    // Lines that are filtered out must not even create the file.
    EXPECT_FALSE(platform::FileExists(FileOf("COM")));
  } else {
    EXPECT_EQ(TextsOf(FileOf("COM")), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ini, WriteLogLevelTest,
    ::testing::Values(LevelCase{"NoIni", nullptr, 0, 5},
                      LevelCase{"KeyMissing", "[WriteLog]\nOther=1\n", 0, 5},
                      LevelCase{"Three", "[WriteLog]\nLogLevel=3\n", 3, 3},
                      LevelCase{"MinusOneSwitchesOff", "[writelog]\nloglevel=-1\n", -1, -1},
                      LevelCase{"Zero", "[WriteLog]\nLogLevel=0\n", 0, 0}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.what); });

TEST_F(WriteLogTest, LinesCarryStampLevelThreadAndGoToTheirCategoryFile) {
  auto log = TaskLog();
  // WriteLog trims the text and the category, blanks and tabs alike.
  log->WriteLog("  padded text \t", " COM ");
  log->WriteLog("main file", "");
  log->WriteLog(GBK("中文内容"), "Deal", 2);
  // Unlike WriteLog, the formatted call keeps the blank at the end of its text.
  log->WriteLogFmt(0, "error", "", "n=%d s=%s ", 42, std::string("x"));
  // An argument of the wrong type, or a missing one as in the next call, must not throw; a line
  // that quotes the format string takes the place of the text.
  log->WriteLogFmt(0, "error", "", "bad %d", std::string("x"));
  log->WriteLogFmt(0, "error", "", "missing %d %s", 1);
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

  const std::vector<LogLine> com = ReadLog(FileOf("COM"));
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0].text, "padded text");
  EXPECT_EQ(com[0].level, 0);
  // The thread that asked for the line, not the writer's thread that put it into the file.
  EXPECT_EQ(com[0].thread, platform::CurrentThreadId());

  // With an empty category the name goes straight from the log's name to the date.
  EXPECT_EQ(TextsOf(platform::JoinPath(dir_, "KESTREL_" + Today() + ".log")),
            std::vector<std::string>{"main file"});
  const std::vector<LogLine> deal = ReadLog(FileOf("Deal"));
  ASSERT_EQ(deal.size(), 1u);
  EXPECT_EQ(deal[0].text, GBK("中文内容"));
  EXPECT_EQ(deal[0].level, 2);
  EXPECT_EQ(TextsOf(FileOf("error")),
            (std::vector<std::string>{"n=42 s=x ", GBK("写日志时Format出错,StrFormat=[bad %d]"),
                                      GBK("写日志时Format出错,StrFormat=[missing %d %s]")}));
}

TEST_F(WriteLogTest, DirectoryAndNameDefaults) {
  {
    // An empty directory and name fall back to "Logs" beside the executable and to "WriteLog".
    TZtWriteLog log("", "", 100.0);
    EXPECT_EQ(log.LogDir, platform::WithTrailingSeparator(exe_.File("Logs")));
    EXPECT_EQ(log.LogName, "WriteLog");
    log.WriteLog("x", "COM");
    ASSERT_TRUE(log.WaitUntilWritten(kWaitMs));
    EXPECT_TRUE(platform::FileExists(
        platform::JoinPath(exe_.File("Logs"), "WriteLog_COM_" + Today() + ".log")));
  }
  const std::string a_b = platform::JoinPath(exe_.File("a"), "b");
  // Blanks around both arguments are dropped, and the two missing folder levels are created.
  TZtWriteLog nested(" N ", " " + a_b + " ", 100.0);
  EXPECT_EQ(nested.LogDir, platform::WithTrailingSeparator(a_b));
  EXPECT_EQ(nested.LogName, "N");
  EXPECT_TRUE(platform::DirectoryExists(a_b));
}

TEST_F(WriteLogTest, MasksNamedFieldsInEveryRow) {
  auto log = TaskLog();
  const char packed[] =
      "\0"
      "2\0user\0password\0ann\0secret\0bob\0pw\0";
  std::string body(packed, sizeof(packed) - 1);
  for (char& c : body) {
    if (c == '\0') c = '\x01';
  }
  log->WriteLogFmt(0, "COM", "password", "Msg=%s,len=%d", body, 2);
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"Msg=\x01"
                                                             "2\x01user\x01password\x01"
                                                             "ann\x01******\x01"
                                                             "bob\x01**\x01,len=2"});
}

#ifndef _WIN32
// On Windows a new file takes the folder's access rights.
TEST_F(WriteLogTest, NewLogFilesAreForTheOwnerAndTheGroupAlone) {
  const mode_t old_umask = umask(0);  // nothing taken away, so the mode is the writer's alone
  auto log = TaskLog(0.001);
  WriteFile(FileOf("Deal"), std::string(2000, 'x'));  // rotated away before the first line
  log->WriteLog("first", "COM");
  log->WriteLog("first", "Deal");
  const bool written = log->WaitUntilWritten(kWaitMs);
  umask(old_umask);
  ASSERT_TRUE(written);
  for (const std::string& file : {FileOf("COM"), FileOf("Deal")}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
  }
}
#endif

TEST_F(WriteLogTest, ADateChangeOpensTheNewDaysFile) {
  MoveToNoon(1);
  const std::string day_one = Today();
  auto log = TaskLog(0.001);
  // A rotation on day one moves the rotation number on to 2.
  WriteFile(FileOf("COM"), std::string(2000, 'x'));
  // The first write finds 2000 bytes where 1048 are allowed, so the old file becomes "_1" and the
  // line starts a new one.
  log->WriteLog("day one", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  ASSERT_TRUE(platform::FileExists(FileOf("COM", "_1")));

  MoveToNoon(2);
  const std::string day_two = Today();
  ASSERT_NE(day_two, day_one);
  log->WriteLog("day two", "COM");
  // Takes the file past 1048 bytes, but the size was checked less than a minute ago, so nothing is
  // rotated yet.
  log->WriteLog(std::string(1100, 'y'), "COM");
  // The lines must be in the file before the clock moves, or they could be handled under the later
  // time.
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  AdvanceClock(61s);
  log->WriteLog("a minute later", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

  // Put together by hand, because FileOf would now give the name for day two.
  const std::string one = platform::JoinPath(dir_, "KESTREL_COM_" + day_one + ".log");
  EXPECT_EQ(TextsOf(one), std::vector<std::string>{"day one"});
  // Day two's first rotation is number 1 again.
  EXPECT_EQ(TextsOf(FileOf("COM", "_1")),
            (std::vector<std::string>{"day two", std::string(1100, 'y')}));
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"a minute later"});
}

TEST_F(WriteLogTest, AFileOverTheLimitIsRotatedToTheFirstFreeNumber) {
  MoveToNoon(1);
  WriteFile(FileOf("COM"), std::string(2000, 'x'));
  // Takes number 1, so the rotation has to pass over it and use 2.
  WriteFile(FileOf("COM", "_1"), "from an earlier run");
  auto log = TaskLog(0.001);  // 1048 bytes

  log->WriteLog("first line", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(ReadFile(FileOf("COM", "_1")), "from an earlier run");
  EXPECT_EQ(ReadFile(FileOf("COM", "_2")), std::string(2000, 'x'));
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"first line"});

  // The size is checked once a minute: the file grows past the limit first.
  log->WriteLog(std::string(1100, 'y'), "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(TextsOf(FileOf("COM")).size(), 2u);

  // Just past the minute between two size checks, so the next line triggers a rotation.
  AdvanceClock(61s);
  log->WriteLog("a minute later", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(TextsOf(FileOf("COM", "_3")),
            (std::vector<std::string>{"first line", std::string(1100, 'y')}));
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"a minute later"});
}

// A disk that fails at the line holding `marker`: the bytes before that line
// are written, the call reports them (or -1 when there are none).
struct WriteFault {
  // The two strings are not atomic though the writer's thread reads them, so they may change only
  // while no write is under way.
  std::string marker;
  std::string heal_after;  // a successful write holding this ends the fault
  std::atomic<bool> active{false};
  std::atomic<int> failures{0};
};
// Global because the replacement below is a plain function that gets no pointer to the test.
WriteFault g_fault;

std::int64_t FaultyWriteAt(platform::NativeFile f, std::int64_t offset, const void* buf,
                           std::size_t n) {
  const std::string_view text(static_cast<const char*>(buf), n);
  // One call may carry several lines, so the marker is looked for in the whole buffer. While the
  // fault is off nothing is found and every byte goes through.
  const std::size_t at = g_fault.active.load() ? text.find(g_fault.marker) : std::string::npos;
  std::size_t good = n;
  if (at != std::string::npos) {
    ++g_fault.failures;
    // Finds the end of the line before the marker. With two lines of 30 bytes and the marker in
    // the second, the break is at 29 and the first 30 bytes are written; in the first line there
    // is no break and nothing is.
    const std::size_t line_start = text.rfind('\n', at);
    good = line_start == std::string::npos ? 0 : line_start + 1;
  }
  const std::int64_t written =
      good == 0 ? 0 : platform::DefaultFileCalls().write_at(f, offset, buf, good);
  // Looks only at the bytes let through, so a healing line that stands behind the failing one in
  // the same buffer does not end the fault.
  if (!g_fault.heal_after.empty() &&
      text.substr(0, good).find(g_fault.heal_after) != std::string::npos) {
    g_fault.active.store(false);
  }
  if (good == n) return written;
  // Set after the real write, which might change errno itself.
  errno = EIO;
  return written > 0 ? written : -1;
}

class WriteLogFaultTest : public WriteLogTest {
 protected:
  void Arm(const std::string& marker, const std::string& heal_after) {
    g_fault.marker = marker;
    g_fault.heal_after = heal_after;
    g_fault.failures = 0;
    // Last of the fault's fields, so that the fault never becomes active with an old marker or
    // count.
    g_fault.active.store(true);
    platform::ActiveFileCalls().write_at = FaultyWriteAt;
  }
  void TearDown() override {
    // The fault is global and would otherwise stay armed for the next test.
    g_fault.active.store(false);
    WriteLogTest::TearDown();
  }
  platform::FileCallsOverride restore_;
};

TEST_F(WriteLogFaultTest, AFailedLineReachesTheFileAfterLaterLines) {
  auto log = TaskLog();
  // "first" fails until "third" has been written, so its retry can only succeed behind both later
  // lines.
  Arm("first", "third");
  log->WriteLog("first", "COM");
  log->WriteLog("second", "COM");
  log->WriteLog("third", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  const std::vector<LogLine> lines = ReadLog(FileOf("COM"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "second");
  EXPECT_EQ(lines[1].text, "third");
  EXPECT_EQ(lines[2].text, "first");
  EXPECT_LE(lines[2].stamp, lines[0].stamp);  // stamped when queued
  // No exact number, since how often the line is tried before "third" gets through depends on how
  // the lines are grouped into writes.
  EXPECT_GE(g_fault.failures.load(), 1);
  // A line that gets there in the end is not reported as an error.
  EXPECT_FALSE(platform::FileExists(FileOf("WriteLogError")));
}

TEST_F(WriteLogFaultTest, ALineThatKeepsFailingIsDroppedAfterTwentyAttempts) {
  auto log = TaskLog();
  // Nothing ends this fault, so the line fails at each attempt until the writer gives it up.
  Arm("doomed", "");
  log->WriteLog("doomed", "COM");
  log->WriteLog("fine", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  // Exactly 20 also shows that the report itself does not quote the lost line: with the marker in
  // it, its own write would have failed and been counted.
  EXPECT_EQ(g_fault.failures.load(), 20);
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"fine"});
  const std::vector<std::string> errors = TextsOf(FileOf("WriteLogError"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(GBK("WriteLog失败:") + FileOf("COM") + ": ", 0), 0u) << errors[0];
}

// A full disk: every write gets a few bytes in and then fails, until room
// comes back.
std::atomic<bool> g_disk_full{false};
std::int64_t FullDiskWriteAt(platform::NativeFile f, std::int64_t offset, const void* buf,
                             std::size_t n) {
  if (!g_disk_full.load()) return platform::DefaultFileCalls().write_at(f, offset, buf, n);
  // Up to 10 bytes really reach the file, so a failed line leaves a fragment behind that the
  // writer has to get rid of.
  const std::int64_t written =
      platform::DefaultFileCalls().write_at(f, offset, buf, std::min<std::size_t>(n, 10));
  errno = ENOSPC;
  // A longer request reports its short count. One of 10 bytes or fewer reports -1 even though its
  // bytes were written.
  return written > 0 && static_cast<std::size_t>(written) < n ? written : -1;
}

TEST_F(WriteLogTest, AfterAFullDiskTheLogComesBackWholeAndSaysWhatItLost) {
  platform::FileCallsOverride restore;
  platform::ActiveFileCalls().write_at = FullDiskWriteAt;
  auto log = TaskLog();
  log->WriteLog("before", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

  g_disk_full.store(true);
  for (int i = 0; i < 30; ++i) log->WriteLog("during " + std::to_string(i), "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));  // each dropped after its attempts
  g_disk_full.store(false);
  log->WriteLog("after", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  // No half line (ReadLog fails on one); the loss in one line once writing
  // works again.
  EXPECT_EQ(TextsOf(FileOf("COM")),
            (std::vector<std::string>{"before", "after", GBK("因写入失败丢失30行日志")}));

  // The failures were reported at most once a second: the line held back
  // goes out a second after the first, with the count.
  AdvanceClock(1200ms);
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  const std::vector<std::string> errors = TextsOf(FileOf("WriteLogError"));
  ASSERT_EQ(errors.size(), 2u) << "the first report was lost to the full disk too";
  // 29 of the lines, then the first report itself.
  EXPECT_EQ(errors[0].rfind(GBK("WriteLog失败:"), 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find(GBK(",上次报告以来失败30次")), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], GBK("因写入失败丢失1行日志"));
}

// Another program removes or renames the file the writer holds: at its next
// size check the writer makes the file again, and the new file's first line
// says what became of the previous one.
TEST_F(WriteLogTest, AFileRemovedOrRenamedWhileHeldIsMadeAgainWithALineOnThePrevious) {
  const struct {
    const char* what;
    bool remove;
  } cases[] = {{"removed", true}, {"renamed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveToNoon(1);
    const std::string path = FileOf("COM");
    const std::string renamed = FileOf("COM", "_old");
    auto log = TaskLog();
    log->WriteLog("before 1", "COM");
    log->WriteLog("before 2", "COM");
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
    ASSERT_TRUE(c.remove ? platform::RemoveFile(path) : platform::RenameFile(path, renamed));
    log->WriteLog("meanwhile", "COM");  // still into the file the writer holds
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
    AdvanceClock(61s);
    log->WriteLog("after", "COM");
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

    if (c.remove) {
      EXPECT_EQ(TextsOf(path), (std::vector<std::string>{
                                   GBK("上一个日志文件已被删除,丢失3行日志:") + path, "after"}));
    } else {
      EXPECT_EQ(TextsOf(renamed), (std::vector<std::string>{"before 1", "before 2", "meanwhile"}));
      EXPECT_EQ(TextsOf(path),
                (std::vector<std::string>{
                    GBK("上一个日志文件已被改名或替换,其中的日志留在该文件里:") + path, "after"}));
    }
    log.reset();
    platform::RemoveFile(path);
    platform::RemoveFile(renamed);
  }
}

TEST_F(WriteLogTest, AFileThatCannotBeOpenedDropsItsLineWithTheSystemsText) {
  auto log = TaskLog();
  // Makes opening the log file fail, while the other category's file stays usable.
  platform::ForceDirectories(FileOf("Deal"));  // a directory where the file should be
  log->WriteLog("lost", "Deal");
  log->WriteLog("kept", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"kept"});
  const std::vector<std::string> errors = TextsOf(FileOf("WriteLogError"));
  ASSERT_EQ(errors.size(), 1u);
  // The system's own text for opening a folder as a file.
  std::string refusal;
  // Provokes the same error to get its wording, which differs between systems.
  try {
    platform::File::Open(FileOf("Deal"), platform::FileMode::kOpenOrCreate);
  } catch (const platform::FileError& e) {
    refusal = e.what();
  }
  // If the open had succeeded, the comparison below would be against the bare prefix.
  ASSERT_FALSE(refusal.empty());
  EXPECT_EQ(errors[0], GBK("WriteLog失败:") + refusal);
}

TEST_F(WriteLogTest, DestructionWritesWhatIsStillQueued) {
  {
    auto log = TaskLog();
    // With nothing queued the wait succeeds at once; the destructor then has to wake the thread
    // for the line that follows.
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));  // the writer is asleep now
    log->WriteLog("last words", "COM");
  }
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"last words"});
}

// A task at rest has no writer thread: each line is in its file when
// WriteLog returns, also from several threads, and a started thread takes
// over again without losing a line.
TEST_F(WriteLogTest, WithoutItsThreadTheCallersWriteTheirOwnLines) {
  TZtWriteLog log("KESTREL", dir_, 100.0, false);
  EXPECT_FALSE(log.WriterThreadRuns());
  log.WriteLog("at rest", "COM");
  // Read without waiting, because the call itself has written the line.
  EXPECT_EQ(TextsOf(FileOf("COM")), std::vector<std::string>{"at rest"});

  log.StartWriterThread();
  EXPECT_TRUE(log.WriterThreadRuns());
  log.WriteLog("running", "COM");
  ASSERT_TRUE(log.WaitUntilWritten(kWaitMs));

  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) log.WriteLog("t" + std::to_string(t), "many");
    });
  }
  // Lines queued before the stop and lines written by their callers after it go to the same file,
  // and none may be lost or doubled in the change.
  log.StopWriterThread();  // while the lines arrive
  for (std::thread& t : writers) t.join();
  EXPECT_FALSE(log.WriterThreadRuns());
  // Needs no wait: after the joins each of the 4 times 50 lines has been written by the thread or
  // by its caller.
  EXPECT_EQ(TextsOf(FileOf("many")).size(), 200u);
  log.WriteLog("at rest again", "COM");
  EXPECT_EQ(TextsOf(FileOf("COM")),
            (std::vector<std::string>{"at rest", "running", "at rest again"}));
}

TEST_F(WriteLogTest, LinesFromManyThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 6;
  constexpr int kLines = 3000;
  auto log = TaskLog();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes only its own element; they are read after the
  // joins.
  std::vector<std::uint32_t> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ids[static_cast<std::size_t>(t)] = platform::CurrentThreadId();
      for (int i = 0; i < kLines; ++i) {
        // Every third line goes to Deal, so each thread leaves 1000 lines there and 2000 in COM.
        log->WriteLogFmt(0, i % 3 == 0 ? "Deal" : "COM", "", "thread %d line %d", t, i);
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

  std::size_t total = 0;
  for (const char* category : {"COM", "Deal"}) {
    std::vector<int> last(kThreads, -1);
    for (const LogLine& line : ReadLog(FileOf(category))) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d line %d", &t, &i), 2) << line.text;
      ASSERT_TRUE(t >= 0 && t < kThreads);
      EXPECT_EQ(line.thread, ids[static_cast<std::size_t>(t)]);
      // Greater, not next in number, because the lines between are in the other file. It rules out
      // duplicates within a file, and the total of 18000 then rules out losses.
      EXPECT_GT(i, last[static_cast<std::size_t>(t)]) << category;
      last[static_cast<std::size_t>(t)] = i;
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kLines));
}

// Threads that take turns: each line follows the one another thread logged
// before it, so the file must show them in the order of the turns, whichever
// thread's ring each is in.
TEST_F(WriteLogTest, LinesOfThreadsTakingTurnsKeepTheTurnsOrder) {
  constexpr int kThreads = 4;
  constexpr int kTurns = 400;
  auto log = TaskLog();
  std::mutex mutex;
  std::condition_variable turn_cv;
  int turn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        turn_cv.wait(lock, [&] { return turn >= kTurns || turn % kThreads == t; });
        if (turn >= kTurns) return;
        log->WriteLogFmt(0, "COM", "", "turn %d", turn);
        ++turn;
        turn_cv.notify_all();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  const std::vector<std::string> texts = TextsOf(FileOf("COM"));
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kTurns));
  for (int i = 0; i < kTurns; ++i)
    EXPECT_EQ(texts[static_cast<std::size_t>(i)], "turn " + std::to_string(i));
}

// A line longer than a ring takes takes its place among the others.
TEST_F(WriteLogTest, ALongLineKeepsItsPlace) {
  auto log = TaskLog();
  const std::string long_text(200 * 1024, 'x');
  log->WriteLog("before", "COM");
  log->WriteLog(long_text, "COM");
  log->WriteLogFmt(0, "COM", "", "%s!", long_text);
  log->WriteLog("after", "COM");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  // Read without the regular expression, which recurses once a character.
  std::vector<std::string> texts;
  const std::string all = ReadFile(FileOf("COM"));
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::size_t text = all.find("]: ", at) + 3;
    texts.push_back(all.substr(text, end - text));
    at = end + 2;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"before", long_text, long_text + "!", "after"}));
}

// A disk that takes no write while `stuck` is set.
struct StuckDisk {
  std::mutex mutex;
  std::condition_variable cv;
  bool stuck = false;
  std::atomic<int> writers_held{0};
};
StuckDisk g_stuck;

std::int64_t StuckWriteAt(platform::NativeFile f, std::int64_t offset, const void* buf,
                          std::size_t n) {
  {
    std::unique_lock<std::mutex> lock(g_stuck.mutex);
    ++g_stuck.writers_held;
    g_stuck.cv.wait(lock, [] { return !g_stuck.stuck; });
    --g_stuck.writers_held;
  }
  return platform::DefaultFileCalls().write_at(f, offset, buf, n);
}

void SetStuck(bool stuck) {
  {
    std::lock_guard<std::mutex> lock(g_stuck.mutex);
    g_stuck.stuck = stuck;
  }
  g_stuck.cv.notify_all();
}

// A thread that logs faster than the writer writes waits for room and loses
// nothing; behind a writer stuck on its disk it waits once, then counts what
// it cannot keep and says so in one line once the writer has made room.
TEST_F(WriteLogTest, AFullRingWaitsForTheWriterOrCountsWhatItCannotKeep) {
  platform::FileCallsOverride restore;
  platform::ActiveFileCalls().write_at = StuckWriteAt;
  auto log = TaskLog();
  const std::string padding(200, 'p');
  constexpr int kLines = 4000;  // three times what a ring holds
  for (int i = 0; i < kLines; ++i) log->WriteLogFmt(0, "COM", "", "fast %d %s", i, padding);
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  EXPECT_EQ(TextsOf(FileOf("COM")).size(), static_cast<std::size_t>(kLines));
  EXPECT_FALSE(platform::FileExists(FileOf("WriteLogError")));

  SetStuck(true);
  log->WriteLog("stuck", "Deal");
  ASSERT_TRUE(test::Eventually([] { return g_stuck.writers_held.load() == 1; }));
  for (int i = 0; i < kLines; ++i) log->WriteLogFmt(0, "Deal", "", "held %d %s", i, padding);
  SetStuck(false);
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
  log->WriteLog("after", "Deal");
  ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));

  const std::vector<std::string> deal = TextsOf(FileOf("Deal"));
  ASSERT_GE(deal.size(), 3u);
  EXPECT_EQ(deal.front(), "stuck");
  EXPECT_EQ(deal.back(), "after");
  const std::size_t kept = deal.size() - 2;
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, static_cast<std::size_t>(kLines));
  for (std::size_t i = 0; i < kept; ++i) {
    EXPECT_EQ(deal[i + 1], "held " + std::to_string(i) + " " + padding);
  }
  EXPECT_EQ(
      TextsOf(FileOf("WriteLogError")),
      std::vector<std::string>{GBK("因日志缓冲区已满丢失") +
                               std::to_string(kLines - static_cast<int>(kept)) + GBK("行日志")});
}

// The stop and the destruction write what every thread's ring still holds,
// without a wait for the writer first.
TEST_F(WriteLogTest, TheStopAndTheDestructionDrainEveryRing) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destruction" : "stop");
    const std::string category = destroy ? "destroyed" : "stopped";
    auto log = TaskLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) log->WriteLogFmt(0, category, "", "t%d %d", t, i);
      });
    }
    for (auto& th : threads) th.join();
    if (destroy) {
      log.reset();
    } else {
      log->StopWriterThread();
      EXPECT_EQ(log->RingsHeld(), 0u) << "a task at rest holds no ring";
    }
    EXPECT_EQ(TextsOf(FileOf(category)).size(), 2000u);
  }
}

// The ring of a thread that logs no more goes back after ten seconds, and
// the next thread takes it: threads that come and go hold no more rings
// than run at once.
TEST_F(WriteLogTest, ARingLeftEmptyGoesBackAndServesTheNextThread) {
  auto log = TaskLog();
  for (int round = 0; round < 3; ++round) {
    std::thread([&] { log->WriteLogFmt(0, "COM", "", "round %d", round); }).join();
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
    EXPECT_EQ(log->RingsHeld(), 1u);
    AdvanceClock(2s);
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));  // seen empty
    AdvanceClock(11s);
    ASSERT_TRUE(log->WaitUntilWritten(kWaitMs));
    EXPECT_EQ(log->RingsHeld(), 0u);
  }
  EXPECT_EQ(TextsOf(FileOf("COM")), (std::vector<std::string>{"round 0", "round 1", "round 2"}));
}

}  // namespace
}  // namespace kestrel
