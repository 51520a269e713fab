// Threads that a host keeps for its tasks' RunKESTRELTask calls across loads
// of the task library, as a host with a thread pool does: thread i runs one
// job at a time and waits for the next.
//
// Thread safety: Start and WaitIdle from any thread; a job must not call
// into its own pool.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/Mutex.h"

namespace kestrel::xferhost {

class WorkerPool {
 public:
  explicit WorkerPool(int count);
  // Lets every thread finish its job, then ends and joins them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on thread `index` once it has finished the one before.
  void Start(int index, std::function<void()> job);
  // Returns once threads first..first+count-1 have finished their jobs.
  void WaitIdle(int first, int count);

 private:
  void Serve(int index);

  Mutex mutex_;
  CondVar changed_;
  std::vector<std::function<void()>> jobs_ GUARDED_BY(mutex_);  // empty: idle
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace kestrel::xferhost
