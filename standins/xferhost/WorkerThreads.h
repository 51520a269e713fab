// The host's worker threads: RunKESTRELTask(task object, n) on one thread
// each for n = 1..count.
//
// An exception that escapes a call is reported on stderr and ends only that
// thread.
//
// Thread safety: start and destroy on one thread. `on_all_returned` runs on
// the worker that returns last, so it must only hand the news on (the host
// posts a window message to its GUI thread).
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "host/HostContract.h"

namespace kestrel::xferhost {

class WorkerThreads {
 public:
  WorkerThreads(RunKESTRELTaskFn run, void* task_object, int count,
                std::function<void()> on_all_returned);
  // Joins every thread: call it only once they have returned or are about to.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  int running() const { return running_.load(); }

 private:
  std::function<void()> on_all_returned_;
  std::atomic<int> running_;
  std::vector<std::thread> threads_;
};

}  // namespace kestrel::xferhost
