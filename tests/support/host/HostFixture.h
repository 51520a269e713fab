// A host for in-process tests of the task: the host window and the main
// form's window run on a pumping thread of the fixture's own, answer the
// thread-count, main-handle and connection-string messages as the host does
// (the string also in shared memory) and collect the host-log lines.
//
//   kestrel::test::HostFixture host({.thread_count = 2});
//   host.RunOnWindowThread([&] { InitKESTRELTask(host.record()); });
//   std::thread t1([&] { RunKESTRELTask(task, 1); });
//   EXPECT_TRUE(host.WaitForLogLine(GBK("初始化完毕"), 5s));
//
// The task's window must belong to a thread that pumps messages, so a test
// creates it (InitKESTRELTask) through RunOnWindowThread; the stop message is
// then an ordinary SendMessage from the test thread.
//
// Thread safety: every member may be called from any thread. Destroy the
// task before the fixture: the record and the windows go with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/HostContract.h"
#include "platform/Messages.h"

namespace kestrel::xferhost {
class HostAnswers;
}

namespace kestrel::test {

struct HostLogLine {
  HostWord record = 0;  // the record the block named
  int level = 0;
  std::string text;        // GBK
  bool tail_zero = false;  // the block's unwritten bytes (up to 524) were zero
};

// What the task asked, counted when the message arrived.
struct HostRequests {
  int thread_count = 0;
  std::vector<platform::WParam> thread_count_task_ids;  // wParam of each 0x4D0
  int main_handle = 0;
  int connection_string = 0;
  int other = 0;  // messages a window does not handle (also one sent to the wrong window)
};

class HostFixture {
 public:
  struct Options {
    HostWord task_id = 1;
    HostWord task_no = 1;
    int thread_count = 6;           // the answer to 0x4D0 for task_id; another id gets 0
    std::string connection_string;  // GBK
    bool shared_memory = true;      // false: 0x533 answers 0 and only 0x4CE delivers the string
    void* application = nullptr;    // HostApp; nullptr: an opaque object of the fixture
  };

  HostFixture();
  explicit HostFixture(Options options);
  ~HostFixture();
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  // HostWnd, TaskId, HostApp and TaskNo filled in; the task writes the rest.
  TTaskRecord* record() { return &record_; }
  void* application() const { return application_; }
  platform::WindowHandle host_window() const { return host_window_; }
  platform::WindowHandle main_window() const { return main_window_; }
  // What 0x533 answers: unique to this fixture in the machine, or 0.
  std::intptr_t main_handle() const { return main_handle_; }
  std::thread::id window_thread_id() const { return thread_.get_id(); }

  // Runs `fn` on the window thread and waits for it; its exception passes
  // to the caller. Windows that `fn` creates belong to that thread.
  void RunOnWindowThread(const std::function<void()>& fn);

  std::vector<HostLogLine> LogLines() const;
  // True once a line whose text contains `gbk_text` has arrived.
  bool WaitForLogLine(const std::string& gbk_text, std::chrono::milliseconds timeout) const;
  bool WaitForLogLine(const std::function<bool(const HostLogLine&)>& match,
                      std::chrono::milliseconds timeout) const;
  HostRequests requests() const;

 private:
  static constexpr unsigned kMsgRunTask = 0x7F00;  // the fixture's own, on its control window

  void PumpThread();
  // Counts the message; false when it is not one this window handles.
  bool Count(bool host_window, unsigned message, platform::WParam wparam);
  void OnLog(platform::WParam block);

  const Options options_;
  std::unique_ptr<int> own_application_;
  void* application_;
  std::intptr_t main_handle_ = 0;
  TTaskRecord record_{};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<HostLogLine> lines_;  // guarded by mu_
  HostRequests requests_;           // guarded by mu_
  bool windows_ready_ = false;      // guarded by mu_
  std::string start_error_;         // guarded by mu_

  std::unique_ptr<xferhost::HostAnswers> answers_;  // window thread only
  platform::WindowHandle host_window_ = 0;
  platform::WindowHandle main_window_ = 0;
  platform::WindowHandle control_window_ = 0;
  bool stop_ = false;  // window thread only
  std::thread thread_;
};

}  // namespace kestrel::test
