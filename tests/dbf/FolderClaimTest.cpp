/*
 * Tests the exclusive claim on exchange folders, first between claim objects of one process, then
 * against a helper process that kills itself while holding a folder. A refused claim is judged by
 * its error text, a granted one by the text its holder leaves in the folder's lock file. Each test
 * works in its own temporary directory, so claims of different tests cannot meet.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dbf/DbfError.h"
#include "dbf/ExchangeFolderClaim.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/messaging/Eventually.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kestrel {
namespace {

// Reads at most 128 bytes from the start of the lock file. A read that returns nothing or fails
// gives an empty string, which matches none of the expected texts.
std::string LockFileText(const std::string& folder) {
  platform::File f = platform::File::Open(platform::JoinPath(folder, kFolderClaimFileName),
                                          platform::FileMode::kReadOnly);
  char text[128] = {};
  const std::int64_t got = f.ReadAt(0, text, sizeof text);
  return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// An empty result means the claim was granted. Only DbfError is turned into text; another
// exception type goes on to the test framework.
std::string ClaimError(TExchangeFolderClaim& claim, const std::vector<std::string>& folders,
                       std::int32_t task_no) {
  try {
    claim.Claim(folders, task_no);
  } catch (const DbfError& e) {
    return e.what();
  }
  return "";
}

TEST(FolderClaim, ASecondClaimInTheProcessNamesTheHolderAndTheFolder) {
  test::TempDir dir;
  const std::string requests = platform::JoinPath(dir.path(), "req");
  const std::string replies = platform::JoinPath(dir.path(), "ans");
  TExchangeFolderClaim first;
  // The request folder twice (the target folder is often the answer folder):
  // a task never excludes itself.
  first.Claim({requests, replies, platform::WithTrailingSeparator(replies)}, 3);
  EXPECT_TRUE(platform::DirectoryExists(replies));
  EXPECT_EQ(LockFileText(requests),
            "TaskNo=3\r\nProcessId=" + std::to_string(platform::CurrentProcessId()) + "\r\n");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(platform::JoinPath(requests, kFolderClaimFileName).c_str(), &st), 0);
  // Masks out read and write for the owner and read for the group, so whatever remains is a
  // permission too many: 0600 leaves 0 and passes, 0644 leaves 04 and fails.
  EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u) << "owner and group only";
#endif

  TExchangeFolderClaim second;
  // Its own request folder is free; the answer folder is not, and the
  // request folder it took first is given back.
  const std::string own = platform::JoinPath(dir.path(), "req2");
  EXPECT_EQ(ClaimError(second, {own, replies}, 4), GBK("交换目录已被任务[3]使用:") + replies);
  EXPECT_FALSE(second.Holds());
  TExchangeFolderClaim third;
  EXPECT_EQ(ClaimError(third, {own}, 5), "") << "the failed claim kept nothing";

  first.Release();
  EXPECT_EQ(ClaimError(second, {requests, replies}, 4), "");
  EXPECT_EQ(LockFileText(replies).substr(0, 10), "TaskNo=4\r\n");
}

TEST(FolderClaim, ALockFileLeftByAKilledHolderIsFreeAgain) {
  test::TempDir dir;
  const std::string folder = platform::JoinPath(dir.path(), "exchange");
  const std::string release = dir.File("release");
  const std::string holder =
      platform::JoinPath(platform::HostExecutableDir(), "folder_claim_holder");
  test::CommandResult result;
  // RunCommand returns only when the helper has ended, so it needs a thread of its own. That
  // thread writes `result`, which may be read only after the join.
  std::thread holder_run([&] {
    result = test::RunCommand(test::QuoteArgument(holder) + " " + test::QuoteArgument(folder) +
                              " 7 " + test::QuoteArgument(release));
  });
  // Waits for the text as well as the file, since the file can exist before its first line is
  // written. The outcome is asserted only after the join: returning early would destroy a joinable
  // thread and terminate the test program.
  const bool holds = test::Eventually([&] {
    return platform::FileExists(platform::JoinPath(folder, kFolderClaimFileName)) &&
           LockFileText(folder).substr(0, 10) == "TaskNo=7\r\n";
  });
  TExchangeFolderClaim claim;
  const std::string while_held = ClaimError(claim, {folder}, 2);
  // The helper polls for this file and kills itself once it appears; without it the join would
  // never return.
  platform::File::Open(release, platform::FileMode::kCreateNew);
  holder_run.join();
  ASSERT_TRUE(holds) << result.output;
  EXPECT_EQ(while_held, GBK("交换目录已被任务[7]使用:") + folder);
  EXPECT_NE(result.exit_code, 0) << "the holder was killed, it did not end";

  // The file outlives its holder, so its mere presence must not count as a claim.
  ASSERT_TRUE(platform::FileExists(platform::JoinPath(folder, kFolderClaimFileName)));
  EXPECT_EQ(ClaimError(claim, {folder}, 2), "");
  EXPECT_EQ(LockFileText(folder).substr(0, 10), "TaskNo=2\r\n");
}

}  // namespace
}  // namespace kestrel
