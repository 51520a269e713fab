/*
 * Checks named shared memory blocks from both ends: a block is created and filled, then opened by
 * name and mapped, either in a child process or through a second object in this one. OpenMapping
 * has to succeed before MapView can give a view; without it MapView returns null. For a refusal
 * that cannot be provoked at will, one test replaces the system's map call in the table that
 * ActiveSharedMemoryCalls returns.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/RunCommand.h"

namespace kestrel::platform {
namespace {

// The process id keeps two test runs at the same time from meeting in one block. A child has
// another id, so it must be handed the finished name.
std::string UniqueName(const std::string& prefix) {
  return prefix + std::to_string(CurrentProcessId());
}

TEST(SharedMemory, WrittenByOneProcessReadByAnother) {
  const std::string name = UniqueName("KestrelTestShm");
  const std::string text = "Driver=SQLite3;Database=/tmp/x.db";
  SharedMemory block = SharedMemory::Create(name, 4096);
  // strcpy also copies the closing zero, which the reader's strcmp needs to find the end.
  std::strcpy(static_cast<char*>(block.data()), text.c_str());
  const std::string reader = JoinPath(HostExecutableDir(), "shared_memory_reader");
  const test::CommandResult child =
      test::RunCommand(test::QuoteArgument(reader) + " " + test::QuoteArgument(name) + " " +
                       test::QuoteArgument(text));
  EXPECT_EQ(child.exit_code, 0) << child.output;
}

TEST(SharedMemory, MissingNameCannotBeOpened) {
  SharedMemory view;
  int error = 0;
  EXPECT_FALSE(view.OpenMapping("KestrelNoSuchBlock", &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(view.MapView(16), nullptr);
}

TEST(SharedMemory, SmallerBlockMapsWithZeroTail) {
  const std::string name = UniqueName("KestrelTestShmSmall");
  SharedMemory block = SharedMemory::Create(name, 8);
  std::memcpy(block.data(), "12345678", 8);
  SharedMemory view;
  ASSERT_TRUE(view.OpenMapping(name));
  // The view asked for is larger than the 8-byte block: index 8 is the first byte after the text,
  // 2048 the last of the 2049 requested.
  const char* p = static_cast<const char*>(view.MapView(2049));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 8), "12345678");
  EXPECT_EQ(p[8], '\0');
  EXPECT_EQ(p[2048], '\0');
}

#if !defined(_WIN32)
// A block made but left empty (no size set) opens and cannot be mapped.
TEST(SharedMemory, AnEmptyBlockCannotBeMapped) {
  const std::string name = UniqueName("KestrelTestShmEmpty");
  // O_EXCL refuses a leftover block of the same name, which might already have a size. The slash
  // belongs to the POSIX name; OpenMapping takes the name without it.
  const int block = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(block, 0) << std::strerror(errno);
  SharedMemory view;
  ASSERT_TRUE(view.OpenMapping(name));
  int error = 0;
  EXPECT_EQ(view.MapView(2049, &error), nullptr);
  EXPECT_EQ(error, EINVAL);
  ::close(block);
  ::shm_unlink(("/" + name).c_str());
}
#endif

// A view the system refuses: the error is the system's, and the mapping's
// handle is closed all the same (a second MapView finds none).
TEST(SharedMemory, AViewThatCannotBeMappedGivesTheSystemsError) {
  const std::string name = UniqueName("KestrelTestShmRefused");
  SharedMemory block = SharedMemory::Create(name, 64);
  SharedMemoryCallsOverride restore;
  // Static, so that the lambda can reach it without a capture.
  static std::intptr_t g_mapping = kNoMapping;
  ActiveSharedMemoryCalls().map_view = [](std::intptr_t mapping, std::size_t, bool*,
                                          int* error) -> void* {
    g_mapping = mapping;
    *error = 1455;
    return nullptr;
  };
  SharedMemory view;
  ASSERT_TRUE(view.OpenMapping(name));
  int error = 0;
  EXPECT_EQ(view.MapView(2049, &error), nullptr);
  EXPECT_EQ(error, 1455);
  EXPECT_NE(g_mapping, kNoMapping);
  EXPECT_EQ(view.data(), nullptr);
  // Back to the marker value, so that a second call of the lambda would show.
  g_mapping = kNoMapping;
  EXPECT_EQ(view.MapView(2049), nullptr);
  EXPECT_EQ(g_mapping, kNoMapping) << "the second MapView reached the system";
}

}  // namespace
}  // namespace kestrel::platform
