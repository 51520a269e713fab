#include "platform/SharedMemory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace kestrel::platform {
namespace {

TEST(SharedMemory, WrittenByOneProcessReadByAnother) {
  const std::string name = "KestrelTestShm" + std::to_string(::getpid());
  SharedMemory block = SharedMemory::Create(name, 4096);
  std::strcpy(static_cast<char*>(block.data()), "Driver=SQLite3;Database=/tmp/x.db");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory view;
    if (!view.OpenMapping(name)) _exit(2);
    const char* p = static_cast<const char*>(view.MapView(2049));
    if (p == nullptr) _exit(3);
    _exit(std::strcmp(p, "Driver=SQLite3;Database=/tmp/x.db") == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SharedMemory, MissingNameCannotBeOpened) {
  SharedMemory view;
  int error = 0;
  EXPECT_FALSE(view.OpenMapping("KestrelNoSuchBlock", &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(view.MapView(16), nullptr);
}

TEST(SharedMemory, SmallerBlockMapsWithZeroTail) {
  const std::string name = "KestrelTestShmSmall" + std::to_string(::getpid());
  SharedMemory block = SharedMemory::Create(name, 8);
  std::memcpy(block.data(), "12345678", 8);
  SharedMemory view;
  ASSERT_TRUE(view.OpenMapping(name));
  const char* p = static_cast<const char*>(view.MapView(2049));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 8), "12345678");
  EXPECT_EQ(p[8], '\0');
  EXPECT_EQ(p[2048], '\0');
}

}  // namespace
}  // namespace kestrel::platform
