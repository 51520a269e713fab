#include "xferhost/WorkerPool.h"

namespace kestrel::xferhost {

WorkerPool::WorkerPool(int count) : jobs_(static_cast<std::size_t>(count)) {
  threads_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { Serve(i); });
}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.NotifyAll();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Start(int index, std::function<void()> job) {
  MutexLock lock(mutex_);
  auto& slot = jobs_.at(static_cast<std::size_t>(index));
  while (slot) changed_.Wait(mutex_);
  slot = std::move(job);
  changed_.NotifyAll();
}

void WorkerPool::WaitIdle(int first, int count) {
  MutexLock lock(mutex_);
  // A thread that has finished stays idle: nobody else starts its jobs.
  for (int i = first; i < first + count; ++i) {
    while (jobs_.at(static_cast<std::size_t>(i))) changed_.Wait(mutex_);
  }
}

void WorkerPool::Serve(int index) {
  const auto slot = static_cast<std::size_t>(index);
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(mutex_);
      while (!jobs_[slot] && !stopping_) changed_.Wait(mutex_);
      if (!jobs_[slot]) return;  // stopping, and nothing left to run
      job = jobs_[slot];
    }
    job();
    {
      MutexLock lock(mutex_);
      jobs_[slot] = nullptr;
    }
    changed_.NotifyAll();
  }
}

}  // namespace kestrel::xferhost
