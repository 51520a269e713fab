// Asking the host for the connection string, against a host window of the
// test's own on a thread that pumps messages.
#include "db/ConnectionString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "db/ApplicationObject.h"
#include "db/DbError.h"
#include "db/U_ResourceManager.h"
#include "host/HostContract.h"
#include "platform/Gbk.h"
#include "platform/Messages.h"
#include "platform/SharedMemory.h"

namespace kestrel {
namespace {

// The host application's main window: answers 0x533 with `main_handle` and
// fills the 0x4CE buffer with `reply` (up to its size, no zero added when
// the reply is as long as the buffer).
class TestHost {
 public:
  // The window is made on the thread that will pump its messages, and the constructor waits for
  // its handle before registering it, so once a TestHost exists the application already points at
  // a window that can answer.
  TestHost(std::intptr_t main_handle, std::string reply)
      : main_handle_(main_handle), reply_(std::move(reply)) {
    std::promise<platform::WindowHandle> created;
    auto window = created.get_future();
    thread_ = std::thread([this, &created] {
      const platform::WindowHandle w = platform::CreateMessageWindow(
          [this](unsigned message, platform::WParam, platform::LParam lparam) {
            return Handle(message, lparam);
          });
      created.set_value(w);
      while (!stop_) platform::WaitForMessages(20);
      // A window has to be destroyed by the thread that created it, so this happens here after the
      // loop and not in the destructor.
      platform::DestroyMessageWindow(w);
    });
    window_ = window.get();
    platform::SetApplicationMainWindow(application(), window_);
  }
  // The order matters: the window is first taken off the application so that nobody finds it any
  // more, then the loop is told to stop, and the join keeps the members alive until the thread has
  // finished using them.
  ~TestHost() {
    platform::SetApplicationMainWindow(application(), 0);
    stop_ = true;
    thread_.join();
  }

  // Only the address of the member counts. It is the key under which the window is registered, and
  // it differs for each TestHost alive at the same time.
  void* application() { return &application_token_; }
  int main_handle_requests() const { return main_handle_requests_; }
  int string_requests() const { return string_requests_; }
  TConnectionStringRequest last_request() const { return last_request_; }
  bool buffer_was_empty() const { return buffer_was_empty_; }

 private:
  // Runs on the window's thread while the test waits inside GetConnectionString. The tests read
  // the recorded request only after that call has returned.
  platform::LResult Handle(unsigned message, platform::LParam lparam) {
    if (message == kMsgMainHandle) {
      ++main_handle_requests_;
      return main_handle_;
    }
    if (message == kMsgConnectionString) {
      ++string_requests_;
      auto* request = reinterpret_cast<TConnectionStringRequest*>(lparam);
      // The request belongs to the caller, so a copy is kept for checking its fields once the call
      // is over.
      last_request_ = *request;
      char* buffer = reinterpret_cast<char*>(request->Buffer);
      // Has to be looked at before the copy below overwrites the first byte.
      buffer_was_empty_ = buffer[0] == '\0';
      // A reply of 300 bytes into a buffer of 256 copies 256 and adds no zero; one of 33 bytes is
      // copied whole and gets its zero at index 33.
      const std::size_t n = std::min<std::size_t>(reply_.size(), request->Size);
      std::memcpy(buffer, reply_.data(), n);
      if (n < request->Size) buffer[n] = '\0';
      return 1;
    }
    return 0;
  }

  const std::intptr_t main_handle_;
  const std::string reply_;
  char application_token_ = 0;
  std::thread thread_;
  platform::WindowHandle window_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> main_handle_requests_{0};
  std::atomic<int> string_requests_{0};
  TConnectionStringRequest last_request_{};
  bool buffer_was_empty_ = false;
};

// A main handle no other test process uses at the same time.
std::intptr_t UniqueHandle() {
  // The handle becomes part of a shared memory name that the whole machine sees, so a fixed number
  // could clash with a test running in parallel. Results lie between 100000 and 1000099999.
  std::random_device random;
  return 100000 + static_cast<std::intptr_t>(random() % 1000000000);
}

// Plays the host's part by creating the block named after the handle. No terminator is written
// here: content that fills all 2049 bytes stays without one. The caller has to hold the returned
// block for as long as it is to be read.
platform::SharedMemory HostBlock(std::intptr_t handle, const std::string& content) {
  platform::SharedMemory block =
      platform::SharedMemory::Create("OraConnectionStringShareMem" + std::to_string(handle), 2049);
  std::memcpy(block.data(), content.data(), std::min<std::size_t>(content.size(), 2049));
  return block;
}

// With a handle other than zero the text must come from the block. The host would answer "not
// this" to a string request, so a wrong path shows both in the result and in the request count.
TEST(ConnectionStringTest, SharedMemoryGivesTheTextUpToTheFirstZeroWithin2049Bytes) {
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  };
  const std::string full(2049, 'x');
  // The length 35 is given because a plain literal would be cut at its first zero: 29 characters
  // of connection string, the zero, four of "tail" and the literal's own terminator.
  const Case cases[] = {
      {"2049 bytes without a zero", full, full},
      {"a zero ends it", std::string("Driver=SQLite3;Database=/a.db\0tail", 35),
       "Driver=SQLite3;Database=/a.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::intptr_t handle = UniqueHandle();
    TestHost host(handle, "not this");
    platform::SharedMemory block = HostBlock(handle, c.content);
    EXPECT_EQ(GetConnectionString(host.application()), c.expected);
    EXPECT_EQ(host.main_handle_requests(), 1);
    EXPECT_EQ(host.string_requests(), 0);
  }
}

TEST(ConnectionStringTest, AHandleWithoutSharedMemoryGivesAnEmptyString) {
  TestHost host(UniqueHandle(), "not this");
  EXPECT_EQ(GetConnectionString(host.application()), "");
  EXPECT_EQ(host.string_requests(), 0);
}

// A block the host made that cannot be mapped: the error is wrapped with the
// step it reached and the host's handle.
TEST(ConnectionStringTest, ABlockThatCannotBeMappedIsANullStringWrappedWithStepAndHandle) {
  const std::intptr_t handle = UniqueHandle();
  TestHost host(handle, "not this");
  platform::SharedMemory block = HostBlock(handle, "Driver=SQLite3;Database=/a.db");
  platform::SharedMemoryCallsOverride restore;
  platform::ActiveSharedMemoryCalls().map_view = [](std::intptr_t, std::size_t, bool*,
                                                    int* error) -> void* {
    *error = 8;  // out of memory, on both systems' numbering
    return nullptr;
  };
  try {
    GetConnectionString(host.application());
    ADD_FAILURE() << "a block that cannot be mapped gave a string";
  } catch (const DbError& e) {
    EXPECT_EQ(e.what(), GBK("GetConnectionString异常[errno=9][mtmainhandle=") +
                            std::to_string(handle) + "]:ConnectionString is null");
  }
  EXPECT_EQ(host.string_requests(), 0);
}

// A main handle of zero is the case in which the string itself is requested by message. The reply
// of 300 characters comes back as 256, which shows that the reader stops at the buffer's end when
// no zero is found.
TEST(ConnectionStringTest, WithoutAHandleTheHostFillsA256ByteBuffer) {
  struct Case {
    const char* what;
    std::string reply;
    std::string expected;
  };
  const Case cases[] = {
      {"a short string", "Driver=SQLite3;Database=/var/k.db", "Driver=SQLite3;Database=/var/k.db"},
      {"a full buffer without a zero", std::string(300, 'y'), std::string(256, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host(0, c.reply);
    EXPECT_EQ(GetConnectionString(host.application()), c.expected);
    EXPECT_EQ(host.string_requests(), 1);
    EXPECT_EQ(host.last_request().Reserved, 0u);
    EXPECT_EQ(host.last_request().Size, 256u);
    EXPECT_NE(host.last_request().Buffer, 0u);
    EXPECT_TRUE(host.buffer_was_empty());
  }
}

// Three resources are requested and the cached string is read, yet the host hears one request. The
// same index gives the same object, and another index gives a different one.
TEST(ConnectionStringTest, ThePooledQueryAsksTheHostOnce) {
  const std::intptr_t handle = UniqueHandle();
  TestHost host(handle, "");
  platform::SharedMemory block = HostBlock(handle, "Driver=SQLite3;Database=/nonexistent.db");
  // The manager below is built without a source for its connection string, so it depends on this
  // global being set first.
  SetApplicationObject(host.application());
  {
    TResourceManager manager;
    TLockAdoQuery* first = manager.GetResource(kTaskResourceIndex);
    TLockAdoQuery* second = manager.GetResource(kTaskResourceIndex);
    EXPECT_EQ(first, second);
    EXPECT_NE(manager.GetResource(2), first);
    EXPECT_EQ(manager.CachedConnectionString(), "Driver=SQLite3;Database=/nonexistent.db");
    EXPECT_EQ(host.main_handle_requests(), 1);
  }
  SetApplicationObject(nullptr);
}

// A class the manager does not know until it is registered.
struct OtherService {
  explicit OtherService(std::string s) : connection_string(std::move(s)) {}
  std::string connection_string;
};

// A class name must be registered before use, its factory runs once for an index, and asking for
// the stored object as another type raises an error instead of returning a wrong pointer.
TEST(ResourceManagerTest, RegisteredClassesAreCreatedOnceAndTypeChecked) {
  int asked = 0;
  TResourceManager manager([&] {
    ++asked;
    return std::string("Driver=X");
  });
  EXPECT_THROW(manager.GetResource<OtherService>(1, "OtherService"), DbError);
  // The factory receives the manager, which lets the new object take the cached connection string.
  // That is the single time the callback above is asked.
  manager.RegisterClass<OtherService>("OtherService", [](TResourceManager& m) {
    return std::make_unique<OtherService>(m.CachedConnectionString());
  });
  OtherService* service = manager.GetResource<OtherService>(1, "OtherService");
  EXPECT_EQ(service->connection_string, "Driver=X");
  EXPECT_EQ(manager.GetResource<OtherService>(1, "OtherService"), service);
  EXPECT_THROW(manager.GetResource<TLockAdoQuery>(1, "OtherService"), DbError);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace kestrel
