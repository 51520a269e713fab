/*
 * Checks the host fixture from the task's side: the tests send its windows the messages a task
 * would send and compare the answers with what the fixture recorded. Two helpers fetch the
 * connection string, one by message and one from shared memory, so that both ways can be held
 * against the same expected text. The later tests cover the log lines and the running of code on
 * the window thread. Each test that needs a host makes its own, so counts and lines start empty.
 */
#include "support/host/HostFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/Gbk.h"
#include "platform/SharedMemory.h"
#include "xferhost/HostAnswers.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
using platform::LParam;
using platform::SendMessage;
using platform::WParam;

// The connection string as a task gets it through 0x4CE: an empty string in
// the buffer first (the rest is left unset, here 'x').
std::string AskByMessage(platform::WindowHandle window, std::size_t size = 256) {
  // The filler makes a missing zero byte visible, as the result would then run on into the 'x'
  // characters. strnlen keeps the search inside the buffer.
  std::vector<char> buffer(size, 'x');
  // If the window leaves the request alone, the result is therefore "", which the wrong-window
  // test relies on.
  buffer[0] = '\0';
  TConnectionStringRequest request{0, size, reinterpret_cast<HostWord>(buffer.data())};
  SendMessage(window, kMsgConnectionString, 0, reinterpret_cast<LParam>(&request));
  return std::string(buffer.data(), strnlen(buffer.data(), size));
}

// The text in the named block up to its first zero byte; "<none>" when absent.
std::string ReadSharedMemory(std::intptr_t main_handle) {
  platform::SharedMemory memory;
  if (!memory.OpenMapping(xferhost::ConnectionStringMemoryName(main_handle))) return "<none>";
  const char* view =
      static_cast<const char*>(memory.MapView(xferhost::kConnectionStringMemorySize));
  if (view == nullptr) return "<none>";
  // The bounded search stops at the end of the view even without a zero byte, and the text is
  // copied while the mapping is still in scope.
  return std::string(view, strnlen(view, xferhost::kConnectionStringMemorySize));
}

// The request with the foreign id 8 is answered 0 but still counted, because the fixture counts by
// message and window, not by task id.
TEST(HostFixture, ThreadCountAnswersOnlyTheHostsTaskId) {
  HostFixture host({.task_id = 7, .thread_count = 4});
  EXPECT_EQ(SendMessage(host.host_window(), kMsgThreadCount, 7, 1), 4);
  EXPECT_EQ(SendMessage(host.host_window(), kMsgThreadCount, 8, 1), 0);
  const HostRequests asked = host.requests();
  EXPECT_EQ(asked.thread_count, 2);
  EXPECT_EQ(asked.thread_count_task_ids, (std::vector<WParam>{7, 8}));
  EXPECT_EQ(host.record()->TaskId, 7u);
  EXPECT_EQ(host.record()->HostWnd, host.host_window());
  EXPECT_EQ(platform::GetApplicationMainWindow(host.application()), host.main_window());
}

// Three messages each go to the window that does not handle them, so other reaches 3 and the
// proper counters stay at 0.
TEST(HostFixture, MessagesToTheWrongWindowAreAnsweredZero) {
  HostFixture host({.connection_string = "Driver=X"});
  EXPECT_EQ(SendMessage(host.main_window(), kMsgThreadCount, 1, 1), 0);
  EXPECT_EQ(SendMessage(host.host_window(), kMsgMainHandle, 0, 0), 0);
  EXPECT_EQ(AskByMessage(host.host_window()), "");
  const HostRequests asked = host.requests();
  EXPECT_EQ(asked.other, 3);
  EXPECT_EQ(asked.thread_count + asked.main_handle + asked.connection_string, 0);
}

// One connection string with the text expected from each of the two ways. The name becomes part of
// the test's name, where GoogleTest does not accept spaces or punctuation.
struct ConnectionCase {
  const char* name;
  bool shared_memory;
  std::string text;
  std::string by_shared_memory;  // "<none>" without a block
  std::string by_message;
};

// GoogleTest finds this through the type's namespace and then prints the case's name in its
// messages instead of its contents.
void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class HostFixtureConnectionString : public ::testing::TestWithParam<ConnectionCase> {};

// Without shared memory the main handle is 0, so the lookup by that handle has to find no block
// while the message still delivers the text.
TEST_P(HostFixtureConnectionString, ArrivesAsTheTaskAsksForIt) {
  const ConnectionCase& c = GetParam();
  HostFixture host({.connection_string = c.text, .shared_memory = c.shared_memory});
  const auto handle = SendMessage(host.main_window(), kMsgMainHandle, 0, 0);
  EXPECT_EQ(handle, host.main_handle());
  EXPECT_EQ(handle != 0, c.shared_memory);
  EXPECT_EQ(ReadSharedMemory(host.main_handle()), c.by_shared_memory);
  EXPECT_EQ(AskByMessage(host.main_window()), c.by_message);
}

// Stands above the instantiation that uses it, since objects in one file are initialised from top
// to bottom.
const std::string kShort = "Driver=SQLite3;Database=/tmp/k.db";
const std::string kLong300(300, 'a');
const std::string kLong3000(3000, 'b');
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFixtureConnectionString,
    ::testing::Values(ConnectionCase{"BothWays", true, kShort, kShort, kShort},
                      ConnectionCase{"MessageOnly", false, kShort, "<none>", kShort},
                      // Both are cut to fit their space with room for the zero byte.
                      ConnectionCase{"LongerThanTheBuffer", true, kLong300, kLong300,
                                     kLong300.substr(0, 255)},
                      ConnectionCase{"LongerThanTheBlock", true, kLong3000,
                                     kLong3000.substr(0, 2048), kLong3000.substr(0, 255)},
                      ConnectionCase{"Empty", true, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the filling function directly, without a host. A null request and a null buffer both give
// a false result. With a buffer of one byte there is room for the zero byte only, so no character
// of "abc" is copied, the result is 0 and the 'x' is overwritten.
TEST(HostFixture, ConnectionStringRequestWithoutBufferIsRefused) {
  EXPECT_FALSE(xferhost::FillConnectionStringRequest(0, "x"));
  TConnectionStringRequest no_buffer{0, 256, 0};
  EXPECT_FALSE(xferhost::FillConnectionStringRequest(reinterpret_cast<LParam>(&no_buffer), "x"));
  char one = 'x';
  TConnectionStringRequest one_byte{0, 1, reinterpret_cast<HostWord>(&one)};
  EXPECT_EQ(xferhost::FillConnectionStringRequest(reinterpret_cast<LParam>(&one_byte), "abc"), 0u);
  EXPECT_EQ(one, '\0');
}

// Both hosts are alive at the same time, and the block's name is derived from the main handle, so
// equal handles would make them share one block.
TEST(HostFixture, TwoHostsKeepTheirBlocksApart) {
  HostFixture first({.connection_string = "first"});
  HostFixture second({.connection_string = "second"});
  EXPECT_NE(first.main_handle(), second.main_handle());
  EXPECT_EQ(ReadSharedMemory(first.main_handle()), "first");
  EXPECT_EQ(ReadSharedMemory(second.main_handle()), "second");
}

TEST(HostFixture, CollectsHostLogLinesWithRecordLevelAndTail) {
  HostFixture host;
  const std::string text = GBK("初始化完毕");
  // Zero-filled at full size, so the bytes behind the fields are zero for the first line.
  std::vector<unsigned char> block(kHostLogBlockSize, 0);
  auto* words = reinterpret_cast<THostLogBlock*>(block.data());
  words->Record = reinterpret_cast<HostWord>(host.record());
  words->Level = kHostLogProgress;
  words->Text = reinterpret_cast<HostWord>(text.c_str());
  // Sends from a thread of its own, as a task thread would. The same block serves both messages,
  // because the fixture has copied the first line by the time SendMessage returns.
  std::thread task([&] {
    SendMessage(host.host_window(), kMsgHostLog, reinterpret_cast<WParam>(block.data()), 1);
    words->Level = kHostLogError;
    // Changes the very last byte of the block, so the second line must report tail_zero as false.
    block.back() = 1;
    SendMessage(host.host_window(), kMsgHostLog, reinterpret_cast<WParam>(block.data()), 1);
  });
  // Both sends have been handled once the thread ends, so the two lines are already there and the
  // wait below succeeds at once.
  task.join();
  EXPECT_TRUE(host.WaitForLogLine(text, 1s));
  const std::vector<HostLogLine> lines = host.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].record, reinterpret_cast<HostWord>(host.record()));
  EXPECT_EQ(lines[0].level, kHostLogProgress);
  EXPECT_EQ(lines[0].text, text);
  EXPECT_TRUE(lines[0].tail_zero);
  EXPECT_EQ(lines[1].level, kHostLogError);
  EXPECT_FALSE(lines[1].tail_zero);
  // No line matches, so this call uses up its whole 10 ms before it returns false.
  EXPECT_FALSE(host.WaitForLogLine(GBK("没有"), 10ms));
}

// Creates a window inside a job and shows that it belongs to the fixture's thread: the message is
// sent from the test thread but handled on the other one.
TEST(HostFixture, RunOnWindowThreadOwnsWhatItCreatesAndPassesErrorsOn) {
  HostFixture host;
  std::thread::id created_on;
  std::thread::id handled_on;
  platform::WindowHandle task_window = 0;
  host.RunOnWindowThread([&] {
    created_on = std::this_thread::get_id();
    task_window = platform::CreateMessageWindow([&](unsigned, WParam, LParam) -> platform::LResult {
      handled_on = std::this_thread::get_id();
      return kStopTaskAnswer;
    });
  });
  EXPECT_EQ(created_on, host.window_thread_id());
  EXPECT_EQ(SendMessage(task_window, kMsgStopTask, 0, 0), kStopTaskAnswer);
  EXPECT_EQ(handled_on, host.window_thread_id());
  // The window is destroyed on its own thread, and before the local variables its handler refers
  // to go out of scope.
  host.RunOnWindowThread([&] { platform::DestroyMessageWindow(task_window); });
  // The exception is thrown on the window thread and must come out of the call on this one,
  // leaving the pump able to take the destructor's stop request.
  EXPECT_THROW(host.RunOnWindowThread([] { throw std::runtime_error("init failed"); }),
               std::runtime_error);
}

}  // namespace
}  // namespace kestrel::test
