// The file-change watch on real files: a change ends the wait, also one made
// before it began or to a file created after the watch; without
// notifications the wait runs out in full.
#include "platform/FileChange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kestrel::platform {
namespace {

// Windows' tick count moves in steps of the system timer (10 to 16 ms), so a
// wait measured with it may look one step short.
#ifdef _WIN32
constexpr std::uint32_t kTickStep = 16;
#else
constexpr std::uint32_t kTickStep = 0;
#endif

using namespace std::chrono_literals;

// A wait that did not run out, with room for a loaded machine.
constexpr std::uint32_t kLongWaitMs = 20000;

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text;
}

TEST(FileChangeWatch, AChangeEndsTheWaitAlsoWhenMadeBeforeIt) {
  test::TempDir dir;
  const std::string path = dir.File("replies.dbf");
  Append(path, "a");
  FileChangeWatch watch(path);
  ASSERT_TRUE(watch.Notifying());
  EXPECT_FALSE(watch.Wait(50)) << "nothing changed yet";

  Append(path, "b");  // while nobody waits
  EXPECT_TRUE(watch.Wait(kLongWaitMs));
  while (watch.Wait(50)) {
    // One write may come as several notifications.
  }

  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    Append(path, "c");
  });
  const std::uint32_t start = GetTickCount();
  EXPECT_TRUE(watch.Wait(kLongWaitMs));
  EXPECT_LT(TicksSince(start), kLongWaitMs);
  writer.join();
}

TEST(FileChangeWatch, SeesAFileCreatedAfterTheWatch) {
  test::TempDir dir;
  const std::string path = dir.File("later.dbf");
  FileChangeWatch watch(path);
  Append(path, "x");
  EXPECT_TRUE(watch.Wait(kLongWaitMs));
  RemoveFile(path);
  EXPECT_TRUE(watch.Wait(kLongWaitMs)) << "removal is a change too";
}

TEST(FileChangeWatch, AMissingDirectoryIsWatchedOnceItExists) {
  test::TempDir dir;
  const std::string sub = dir.File("answers");
  const std::string path = JoinPath(sub, "replies.dbf");
  FileChangeWatch watch(path);
  EXPECT_FALSE(watch.Notifying());
  EXPECT_FALSE(watch.Wait(20)) << "no directory: the wait only times out";
  ASSERT_TRUE(ForceDirectories(sub));
  EXPECT_FALSE(watch.Wait(20));
  EXPECT_TRUE(watch.Notifying());
  Append(path, "x");
  EXPECT_TRUE(watch.Wait(kLongWaitMs));
}

TEST(FileChangeWatch, WithoutNotificationsTheWaitRunsOutInFull) {
  test::TempDir dir;
  const std::string path = dir.File("replies.dbf");
  struct Off {
    Off() { SetFileChangeNotificationsForTesting(false); }
    ~Off() { SetFileChangeNotificationsForTesting(true); }
  } off;
  FileChangeWatch watch(path);
  EXPECT_FALSE(watch.Notifying());
  Append(path, "x");
  const std::uint32_t start = GetTickCount();
  EXPECT_FALSE(watch.Wait(200));
  EXPECT_GE(TicksSince(start) + kTickStep, 200u);
}

}  // namespace
}  // namespace kestrel::platform
