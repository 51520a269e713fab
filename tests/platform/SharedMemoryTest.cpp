/*
 * Checks named shared memory between two processes and between two mappings in one. The creator's
 * object must stay alive while others open the block by name.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/RunCommand.h"

namespace kestrel::platform {
namespace {

std::string UniqueName(const std::string& prefix) {
  // The process id keeps test runs going on at the same time from sharing a block.
  return prefix + std::to_string(CurrentProcessId());
}

TEST(SharedMemory, WrittenByOneProcessReadByAnother) {
  const std::string name = UniqueName("KestrelTestShm");
  const std::string text = "Driver=SQLite3;Database=/tmp/x.db";
  SharedMemory block = SharedMemory::Create(name, 4096);
  // Copies the terminating NUL too, which the reader's strcmp relies on.
  std::strcpy(static_cast<char*>(block.data()), text.c_str());
  const std::string reader = JoinPath(HostExecutableDir(), "shared_memory_reader");
  const test::CommandResult child =
      test::RunCommand(test::QuoteArgument(reader) + " " + test::QuoteArgument(name) + " " +
                       test::QuoteArgument(text));
  // Exit codes tell the failures apart: 2 for opening, 3 for mapping, 4 for different text.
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
  // All 8 bytes are filled with no terminator, so the zero at p[8] must come from beyond the
  // requested size.
  std::memcpy(block.data(), "12345678", 8);
  SharedMemory view;
  ASSERT_TRUE(view.OpenMapping(name));
  const char* p = static_cast<const char*>(view.MapView(2049));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 8), "12345678");
  EXPECT_EQ(p[8], '\0');
  // The last byte of the 2049-byte view, readable although the block was created with 8.
  EXPECT_EQ(p[2048], '\0');
}

}  // namespace
}  // namespace kestrel::platform
