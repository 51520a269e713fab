/*
 * Runs File against real files in a temporary directory: byte-range locks between two handles,
 * share modes at open, error reporting, and a replaceable table of file calls. Most tests open the
 * same path twice in one process, so exclusion has to work between handles and not just between
 * processes. The last test covers the directory and path helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kestrel::platform {
namespace {

TEST(FileLock, HandlesInOneProcessExcludeEachOtherOnOverlapOnly) {
  test::TempDir dir;
  const std::string path = dir.File("locks.dat");
  File a = File::Open(path, FileMode::kOpenOrCreate);
  File b = File::Open(path, FileMode::kOpenExisting);
  ASSERT_TRUE(a.TryLock(0x40000000, 100));
  // a holds offsets 0 to 99 from the base. Bytes 50 to 59 fall inside that range and are refused,
  // while 100 to 109 start just past its end.
  EXPECT_FALSE(b.TryLock(0x40000000 + 50, 10));
  EXPECT_TRUE(b.TryLock(0x40000000 + 100, 10));  // disjoint
  ASSERT_TRUE(a.Unlock(0x40000000, 100));
  EXPECT_TRUE(b.TryLock(0x40000000 + 50, 10));
}

TEST(FileLock, LockFarBeyondEndBlocksNoPlainReadOrWrite) {
  test::TempDir dir;
  const std::string path = dir.File("data.dat");
  File a = File::Open(path, FileMode::kOpenOrCreate);
  File b = File::Open(path, FileMode::kOpenExisting);
  // The range starts at 1 GiB and ends at 4 GiB (0x40000000 + 0xC0000000 = 0x100000000), well
  // clear of the five bytes of data.
  ASSERT_TRUE(a.TryLock(0x40000000, 0xC0000000ull));
  const char text[] = "hello";
  EXPECT_EQ(b.WriteAt(0, text, 5), 5);
  char buf[5] = {};
  EXPECT_EQ(b.ReadAt(0, buf, 5), 5);
  EXPECT_EQ(std::memcmp(buf, text, 5), 0);
  EXPECT_EQ(b.ReadAt(100, buf, 5), 0);  // past the end: short, not an error
}

TEST(FileLock, ExclusiveOpenKeepsOthersOut) {
  test::TempDir dir;
  const std::string path = dir.File("x.dat");
  File shared = File::Open(path, FileMode::kOpenOrCreate);
  EXPECT_THROW(File::Open(path, FileMode::kOpenExisting, FileShare::kExclusive), FileError);
  // The ordinary handle must be closed first, as its mere presence makes an exclusive open fail.
  shared.Close();
  File excl = File::Open(path, FileMode::kOpenExisting, FileShare::kExclusive);
  EXPECT_THROW(File::Open(path, FileMode::kOpenExisting), FileError);
  std::optional<FileError> error;
  // TryOpen reports the same refusal through the optional and a closed File instead of throwing.
  EXPECT_FALSE(File::TryOpen(path, FileMode::kOpenExisting, FileShare::kDenyNone, error).is_open());
  EXPECT_TRUE(error.has_value());
}

TEST(FileLock, OpenMissingFileThrowsWithPath) {
  test::TempDir dir;
  try {
    File::Open(dir.File("missing.dat"), FileMode::kOpenExisting);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.dat"), std::string::npos);
  }
}

TEST(FileLock, CallTableInjectsShortWrite) {
  test::TempDir dir;
  File f = File::Open(dir.File("short.dat"), FileMode::kOpenOrCreate);
  {
    // Puts the call table back when the scope ends, which is why the same write below is complete
    // again.
    FileCallsOverride restore;
    // Writes nothing and claims half: for 4 bytes it returns 2, and WriteAt must hand that short
    // count to its caller.
    ActiveFileCalls().write_at = [](NativeFile, std::int64_t, const void*, std::size_t n) {
      return static_cast<std::int64_t>(n / 2);
    };
    EXPECT_EQ(f.WriteAt(0, "abcd", 4), 2);
  }
  EXPECT_EQ(f.WriteAt(0, "abcd", 4), 4);
}

TEST(FileSystem, ForceDirectoriesAndJoin) {
  test::TempDir dir;
  const std::string deep = JoinPath(dir.path(), "a/b/c");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(deep));
#ifdef _WIN32
  EXPECT_EQ(JoinPath("C:\\x\\", "y"), "C:\\x\\y");
  // The separator already there is kept and the leading one of the second part dropped, so exactly
  // one remains.
  EXPECT_EQ(JoinPath("C:/x/", "\\y"), "C:/x/y");
  EXPECT_EQ(WithTrailingSeparator("C:\\x"), "C:\\x\\");
  EXPECT_EQ(WithTrailingSeparator("C:/x/"), "C:/x/");
#else
  EXPECT_EQ(JoinPath("/x/", "y"), "/x/y");
  EXPECT_EQ(WithTrailingSeparator("/x"), "/x/");
#endif
}

}  // namespace
}  // namespace kestrel::platform
