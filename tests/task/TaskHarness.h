// One task controller in process, with everything its start-up talks to: a
// host (HostFixture) whose window thread owns the task's window, an SQLite
// database seeded with the demo task and pointed at an in-process AR server,
// and a host executable directory of its own (logs, the messaging ini).
// Roles are replaced by probes unless a test asks for the real ones.
//
//   TaskHarness h;                        // settings of task 1 point at h.ar()
//   h.Start({1, 2, 3, 4, 5, 6});          // RunTask on one thread each
//   h.WaitForLine(GBK("初始化完毕"));
//   h.Stop();                             // 0x465, then waits for every thread
//
// Thread safety: one test thread drives it; the probes run on the workers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/TaskConfig.h"
#include "db/U_ResourceManager.h"
#include "support/TempDir.h"
#include "support/db/TestDatabase.h"
#include "support/host/HostFixture.h"
#include "support/messaging/TestArServer.h"
#include "task/U_Main.h"

namespace kestrel::test {

using namespace std::chrono_literals;
// Generous: the sanitizer builds are slow, and a passing test never waits it out.
constexpr auto kTaskTimeout = 30s;

// What the probe roles saw.
struct RoleProbes {
  std::atomic<int> started[7] = {};  // entries per thread number
  std::atomic<bool> started_before_start_up{false};
  int StartedCount() const;
};

// A role that runs until the task tells it to end (the writer: Stopped;
// the others also WriterEnded), then lingers `linger` before it returns.
TTaskRoles::Role ProbeRole(RoleProbes& probes, std::chrono::milliseconds linger = 0ms);

class TaskHarness {
 public:
  struct Options {
    int host_threads = 6;
    bool real_roles = false;
    // Changes to task 1's settings before the start (the demo seed's otherwise).
    std::function<void(TConfig&)> settings;
    // What the host hands over as the connection string (GBK), when not the
    // database's.
    std::optional<std::string> host_connection_string;
  };

  TaskHarness();
  explicit TaskHarness(Options options);
  // Stops the task if it still runs, joins the threads, frees the controller
  // on the host's window thread.
  ~TaskHarness();

  TestDatabase& db() { return *db_; }
  TestArServer& ar() { return *ar_; }
  HostFixture& host() { return *host_; }
  TRedirectTran& task() { return *task_; }
  TTaskRecord& record() { return *host_->record(); }
  RoleProbes& probes() { return probes_; }
  const std::string& dir() const { return dir_.path(); }

  // RunTask on one new thread per number.
  void Start(const std::vector<int>& thread_numbers);
  // Sends the stop message; its answer.
  platform::LResult SendStop();
  // True once every started thread has returned.
  bool WaitForThreads(std::chrono::milliseconds timeout = kTaskTimeout);
  // SendStop and WaitForThreads.
  bool Stop();
  bool WaitForLine(const std::string& gbk_text, std::chrono::milliseconds timeout = kTaskTimeout);

  // Host-log texts in arrival order, GBK, and at one level.
  std::vector<std::string> Lines() const;
  std::vector<std::string> Lines(int level) const;
  // Index of the first line containing `gbk_text`, or nullopt.
  std::optional<std::size_t> LineIndex(const std::string& gbk_text) const;
  // Every line as UTF-8, one per row, for failure messages.
  std::string Transcript() const;
  // The task log's lines of one category, once it has written them.
  std::vector<std::string> TaskLog(const std::string& category);

 private:
  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestArServer> ar_;
  std::unique_ptr<HostFixture> host_;
  std::unique_ptr<TResourceManager> resources_;
  TRedirectTran* task_ = nullptr;
  RoleProbes probes_;
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
};

}  // namespace kestrel::test
