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
    threads_.emplace_back([this, run, task_object, n] {
      platform::SetCurrentThreadName("worker " + std::to_string(n));
      // The library's roles catch their own errors; one that escapes ends
      // only this thread, so the others can still be stopped.
      try {
        run(task_object, n);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrel-xferhost: RunKESTRELTask(%d) raised: %s\n", n,
                     platform::GbkToUtf8(e.what()).c_str());
      } catch (...) {
        std::fprintf(stderr, "kestrel-xferhost: RunKESTRELTask(%d) raised\n", n);
      }
      if (running_.fetch_sub(1) == 1 && on_all_returned_) on_all_returned_();
    });
  }
}

WorkerThreads::~WorkerThreads() {
  for (std::thread& t : threads_) t.join();
}

}  // namespace kestrel::xferhost
