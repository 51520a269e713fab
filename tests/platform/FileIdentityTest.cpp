#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace kestrel::platform {
namespace {

bool RunsUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

TEST(FileIdentity, TwoHandlesOfOneFileAreOneFileAndOthersAreNot) {
  test::TempDir dir;
  File a = File::Open(dir.File("a.dat"), FileMode::kOpenOrCreate);
  File again = File::Open(dir.File("a.dat"), FileMode::kOpenExisting);
  File b = File::Open(dir.File("b.dat"), FileMode::kOpenOrCreate);
  EXPECT_TRUE(IdentityOf(a).known);
  EXPECT_EQ(IdentityOf(a), IdentityOf(again));
  EXPECT_EQ(IdentityOf(a), IdentityOfPath(dir.File("a.dat")));
  EXPECT_FALSE(IdentityOf(a) == IdentityOf(b));
  EXPECT_FALSE(IdentityOfPath(dir.File("missing.dat")).known);
  EXPECT_FALSE(IdentityOf(File()) == IdentityOf(File()));  // unknown is never equal
  EXPECT_FALSE(DeletePending(a));
  EXPECT_FALSE(PathNamesAnotherFile(a, dir.File("a.dat")));
}

// What another program may do to a file the task holds open with full
// sharing; in each case the path names another file than the handle then.
struct Change {
  const char* name;
  std::function<void(const test::TempDir&)> apply;
  bool removes;
};

TEST(FileIdentity, PathNamesAnotherFileOnceTheHeldOneIsRemovedRenamedOrReplaced) {
  const Change changes[] = {
      {"removed", [](const test::TempDir& d) { ASSERT_TRUE(RemoveFile(d.File("held.log"))); },
       true},
      {"renamed",
       [](const test::TempDir& d) {
         ASSERT_TRUE(RenameFile(d.File("held.log"), d.File("held_1.log")));
       },
       false},
      {"renamed and made afresh",
       [](const test::TempDir& d) {
         ASSERT_TRUE(RenameFile(d.File("held.log"), d.File("held_1.log")));
         File::Open(d.File("held.log"), FileMode::kCreateNew);
       },
       false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    test::TempDir dir;
    const std::string path = dir.File("held.log");
    File held = File::Open(path, FileMode::kOpenOrCreate);
    ASSERT_EQ(held.Append("x", 1), 1);
    change.apply(dir);
    if (change.removes && RunsUnderWine()) {
      // Wine reports no pending delete: the file looks untouched while held,
      // and goes at its last close.
      EXPECT_FALSE(PathNamesAnotherFile(held, path));
      held.Close();
      EXPECT_FALSE(FileExists(path));
      continue;
    }
    EXPECT_TRUE(PathNamesAnotherFile(held, path));
    EXPECT_EQ(DeletePending(held), change.removes);
    EXPECT_EQ(held.Append("y", 1), 1);  // the handle still writes to the file it holds
  }
}

#ifndef _WIN32
TEST(FileCreation, OwnerAndGroupLeavesOthersOut) {
  test::TempDir dir;
  const std::string path = dir.File("private.lock");
  File f =
      File::Open(path, FileMode::kOpenOrCreate, FileShare::kDenyNone, FileCreation::kOwnerAndGroup);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u);  // the umask may take more away, never add
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}
#endif

}  // namespace
}  // namespace kestrel::platform
