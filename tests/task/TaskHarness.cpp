/*
 * Builds a task controller in process, runs it on threads and reads back its log. The constructor
 * saves the settings to the database before InitTask runs on the host's window thread, then swaps
 * in the pool and, by default, the probes. Start gives each number a thread of its own in RunTask;
 * running_ counts those still inside, and WaitForThreads polls it. The destructor stops the task
 * first if that count is not zero.
 */
#include "task/TaskHarness.h"

#include <stdexcept>

#include "db/ApplicationObject.h"
#include "host/ztTranCommon.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/TaskLogLines.h"
#include "task/TaskEntry.h"

namespace kestrel::test {

int RoleProbes::StartedCount() const {
  int count = 0;
  for (const auto& entries : started) count += entries.load();
  return count;
}

// The returned role keeps a reference to probes, which must outlive it, and uses thread_no as an
// index into started, so the number has to lie in 0 to 6.
TTaskRoles::Role ProbeRole(RoleProbes& probes, std::chrono::milliseconds linger) {
  return [&probes, linger](TTaskState& task, int thread_no) {
    if (!task.Started) probes.started_before_start_up = true;
    ++probes.started[thread_no];
    // Thread 1 waits for Stopped alone, while the others leave as soon as RolesGoOn() turns false.
    const bool writer = thread_no == 1;
    while (writer ? !task.Stopped.load() : task.RolesGoOn()) WaitWithMessages(10);
    std::this_thread::sleep_for(linger);
  };
}

TaskHarness::TaskHarness() : TaskHarness(Options{}) {}

TaskHarness::TaskHarness(Options options)
    : db_(std::make_unique<TestDatabase>(Backend::SQLite,
                                         TestDatabase::Contents::SchemaAndDemoSeed)),
      ar_(std::make_unique<TestArServer>()) {
  platform::SetHostExecutableDirForTesting(dir_.path());

  TConfig config;
  LoadTaskConfig(config, db_->ConnectionString(), 1);
  config.ARIP = "127.0.0.1";
  config.ARPort = ar_->port();
  config.RequestFileDire = dir_.File("request");
  config.ResponseFileDire = dir_.File("response");
  config.BDFileDire = dir_.File("target");
  if (options.settings) options.settings(config);
  SaveTaskConfig(config, db_->ConnectionString(), 1);

  HostFixture::Options host;
  host.task_no = 1;
  host.thread_count = options.host_threads;
  // Only the host gets the override; the settings above went to the harness's own database either
  // way.
  host.connection_string = options.host_connection_string.value_or(db_->ConnectionString());
  host_ = std::make_unique<HostFixture>(host);
  // A pool of the harness's own: the process's pool keeps the first
  // connection string it was given.
  resources_ = std::make_unique<TResourceManager>();

  host_->RunOnWindowThread([this] {
    if (InitTask(host_->record()) != 1) throw std::runtime_error("InitTask did not return 1");
  });
  task_ = reinterpret_cast<TRedirectTran*>(host_->record()->TaskObject);
  task_->Resources = resources_.get();
  if (!options.real_roles) {
    task_->Roles.RequestWriter = ProbeRole(probes_);
    for (auto& role : task_->Roles.WorkerRoles) role = ProbeRole(probes_);
  }
}

// Threads are joined before the task they use is deleted, and the task goes before the host whose
// window thread runs the deletion. The joins have no time limit, so a role that ignores the stop
// hangs here.
TaskHarness::~TaskHarness() {
  if (!WaitForThreads(0ms)) Stop();
  for (std::thread& t : threads_) t.join();
  host_->RunOnWindowThread([this] { delete task_; });
  SetApplicationObject(nullptr);
  host_.reset();
  platform::SetHostExecutableDirForTesting("");
}

void TaskHarness::Start(const std::vector<int>& thread_numbers) {
  for (int n : thread_numbers) {
    // Counted here, not in the new thread, so that a WaitForThreads right after Start cannot see
    // zero and return early.
    ++running_;
    threads_.emplace_back([this, n] {
      RunTask(task_, n);
      --running_;
    });
  }
}

platform::LResult TaskHarness::SendStop() {
  return platform::SendMessage(host_->record()->TaskWnd, kMsgStopTask, 0, 0);
}

bool TaskHarness::WaitForThreads(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool TaskHarness::Stop() {
  SendStop();
  return WaitForThreads();
}

bool TaskHarness::WaitForLine(const std::string& gbk_text, std::chrono::milliseconds timeout) {
  return host_->WaitForLogLine(gbk_text, timeout);
}

std::vector<std::string> TaskHarness::Lines() const {
  std::vector<std::string> texts;
  for (const HostLogLine& line : host_->LogLines()) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> TaskHarness::Lines(int level) const {
  std::vector<std::string> texts;
  for (const HostLogLine& line : host_->LogLines()) {
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

// Counts lines of every level, so the index fits Lines() but not Lines(level).
std::optional<std::size_t> TaskHarness::LineIndex(const std::string& gbk_text) const {
  const std::vector<std::string> texts = Lines();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find(gbk_text) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::string TaskHarness::Transcript() const {
  std::string out;
  for (const HostLogLine& line : host_->LogLines()) {
    out += std::to_string(line.level) + " " + platform::GbkToUtf8(line.text) + "\n";
  }
  return out;
}

std::vector<std::string> TaskHarness::TaskLog(const std::string& category) {
  // Waits up to 5 s for pending lines, since the next step reads from LogDir.
  if (!task_->Log->WaitUntilWritten(5000)) throw std::runtime_error("the task log wrote nothing");
  return TaskLogLines(task_->Log->LogDir, category);
}

}  // namespace kestrel::test
