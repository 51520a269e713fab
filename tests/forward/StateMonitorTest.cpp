// The state monitor's lines for a usable connection, a lost server, its
// return, and a task without a connection.
#include "forward/StateMonitor.h"

#include <gtest/gtest.h>

#include <thread>

#include "forward/ConnectedTask.h"
#include "forward/DayFileSizeWatch.h"
#include "platform/File.h"
#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/messaging/Eventually.h"

namespace kestrel {
namespace {

// Sparse files: the sizes without the bytes.
TEST(DayFileSizeWatch, AFilePast900MbIsReportedOnceWithWhereTheLockAreaStarts) {
  test::TempDir dir;
  TTaskState task;
  std::vector<std::pair<int, std::string>> lines;
  // The sink keeps a reference to lines, so each check's output can be counted and read in order.
  task.HostLogSink = [&](int level, const std::string& text) { lines.emplace_back(level, text); };
  task.RequestFileName = dir.File("RZRQ_CX20240105.dbf");
  task.AnswerFileName = dir.File("RZRQ_YD20240105.dbf");  // not made by the client yet
  task.TargetFileName = dir.File("RZRQ_BD20240105.dbf");
  const auto resize = [](const std::string& path, std::int64_t size) {
    // Open-or-create lets the same helper make a file and later grow it. A failed ASSERT leaves
    // just this lambda, not the test.
    platform::File file = platform::File::Open(path, platform::FileMode::kOpenOrCreate);
    ASSERT_TRUE(file.Truncate(size));
  };
  // Exactly the limit must stay silent; one byte more, below, must not. The answer file is still
  // missing during these checks and must add no line either.
  resize(task.RequestFileName, kDayFileWarningBytes);
  resize(task.TargetFileName, 1089);
  TDayFileSizeWatch watch;
  watch.Check(task);
  EXPECT_TRUE(lines.empty()) << "at 900 MB, not past it";

  resize(task.RequestFileName, kDayFileWarningBytes + 1);
  watch.Check(task);
  // The second check sees the same oversized file and must add nothing, so the count stays at 1.
  watch.Check(task);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, kHostLogError);
  EXPECT_EQ(lines[0].second, GBK("交换文件[") + task.RequestFileName +
                                 GBK("]已超过900MB:文件锁区从1GiB(0x40000000)处开始,"
                                     "文件再增大,记录将落入锁区"));
  // The once-only rule holds per file: the target file still gets its own line, and a total of 2
  // shows the request file was not repeated.
  resize(task.TargetFileName, kDayFileWarningBytes + 1);
  watch.Check(task);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].second.find(task.TargetFileName), std::string::npos);
}

TEST(StateMonitor, AServerThatGoesAwayIsReportedAndTheConnectionRestored) {
  test::ConnectedTask t;
  CheckConnection(t.task());
  EXPECT_TRUE(t.HostLines().empty()) << "a usable connection writes nothing";

  t.StopServer();
  // The client notices the loss with a delay; a check made before that would find the connection
  // usable and write nothing.
  ASSERT_TRUE(test::Eventually([&] { return !t.task().Comm->IsUsable(); }));
  CheckConnection(t.task());
  auto lost = t.HostLinesWith(GBK("Q7连接断开："));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].level, kHostLogError);
  EXPECT_EQ(lost[0].text.rfind(GBK("Q7连接断开：["), 0), 0u) << "the code follows in brackets";

  t.RestartServer();
  // A single check both reconnects and writes the success line.
  CheckConnection(t.task());
  const auto back = t.HostLinesWith(GBK("Q7连接："));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text, GBK("Q7连接：重新建立连接成功!"));
  EXPECT_EQ(back[0].level, kHostLogProgress);
  EXPECT_TRUE(t.server().WaitForClient());
  // The connection is usable again, so the total stays at 2: one line for the loss, one for the
  // return.
  CheckConnection(t.task());
  EXPECT_EQ(t.HostLines().size(), 2u);
}

TEST(StateMonitor, ATaskWithoutAConnectionIsReportedEverySecond) {
  test::ReplyTask t;
  CheckConnection(t.task());                                // no connection object at all
  t.task().Comm = std::make_unique<TQ7Comm>(42, 15, true);  // never connected
  CheckConnection(t.task());
  const auto lines = t.HostLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.text, GBK("Q7连接断开：没有建立连接"));
    EXPECT_EQ(line.level, kHostLogError);
  }
}

TEST(StateMonitor, TheRoleChecksUntilStopped) {
  test::ConnectedTask t;
  std::thread role([&] { StateMonitor(t.task(), 3); });
  t.StopServer();
  // The loss must be logged before the server restarts, or the role could miss the outage. EXPECT
  // rather than ASSERT lets a timeout still reach the join, since destroying a joinable thread
  // ends the process.
  EXPECT_TRUE(test::Eventually([&] { return !t.HostLinesWith(GBK("Q7连接断开：")).empty(); }));
  t.RestartServer();
  EXPECT_TRUE(
      test::Eventually([&] { return !t.HostLinesWith(GBK("Q7连接：重新建立连接成功!")).empty(); }));
  // Set before the join, which would otherwise wait on a role that is still checking.
  t.task().Stopped = true;
  role.join();
}

}  // namespace
}  // namespace kestrel
