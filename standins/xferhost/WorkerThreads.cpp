#include "xferhost/WorkerThreads.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/Gbk.h"
#include "platform/Process.h"

namespace kestrel::xferhost {

WorkerThreads::WorkerThreads(RunKESTRELTaskFn run, void* task_object, int count,
                             std::function<void()> on_all_returned)
    : on_all_returned_(std::move(on_all_returned)), running_(count) {
  threads_.reserve(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    threads_.emplace_back([this, run, task_object, n] { Call(run, task_object, n); });
  }
}

WorkerThreads::WorkerThreads(WorkerPool& pool, int first, RunKESTRELTaskFn run, void* task_object,
                             int count, std::function<void()> on_all_returned)
    : on_all_returned_(std::move(on_all_returned)),
      running_(count),
      pool_(&pool),
      first_(first),
      count_(count) {
  for (int n = 1; n <= count; ++n) {
    pool.Start(first + n - 1, [this, run, task_object, n] { Call(run, task_object, n); });
  }
}

WorkerThreads::~WorkerThreads() {
  for (std::thread& t : threads_) t.join();
  if (pool_ != nullptr) pool_->WaitIdle(first_, count_);
}

void WorkerThreads::Call(RunKESTRELTaskFn run, void* task_object, int n) {
  platform::SetCurrentThreadName("worker " + std::to_string(n));
  // The library's roles catch their own errors; one that escapes ends only
  // this call, so the others can still be stopped.
  try {
    run(task_object, n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel-xferhost: RunKESTRELTask(%d) raised: %s\n", n,
                 platform::GbkToUtf8(e.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "kestrel-xferhost: RunKESTRELTask(%d) raised\n", n);
  }
  if (running_.fetch_sub(1) == 1 && on_all_returned_) on_all_returned_();
}

}  // namespace kestrel::xferhost
