// The host's worker threads: RunKESTRELTask(task object, n) on one thread
// each for n = 1..count.
//
// An exception that escapes a call is reported on stderr and ends only that
// call. The threads are its own, or those of a pool that keeps them.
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
#include "xferhost/WorkerPool.h"

namespace kestrel::xferhost {

class WorkerThreads {
 public:
  WorkerThreads(RunKESTRELTaskFn run, void* task_object, int count,
                std::function<void()> on_all_returned);
  // On the pool's threads first..first+count-1.
  WorkerThreads(WorkerPool& pool, int first, RunKESTRELTaskFn run, void* task_object, int count,
                std::function<void()> on_all_returned);
  // Waits for every call (joins its own threads): call it only once they
  // have returned or are about to.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  int running() const { return running_.load(); }

 private:
  // RunKESTRELTask(task object, n) on the calling thread.
  void Call(RunKESTRELTaskFn run, void* task_object, int n);

  std::function<void()> on_all_returned_;
  std::atomic<int> running_;
  std::vector<std::thread> threads_;
  WorkerPool* pool_ = nullptr;
  int first_ = 0;
  int count_ = 0;
};

}  // namespace kestrel::xferhost
