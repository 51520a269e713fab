// One asio io_context and the thread that runs it: every socket, timer and
// handler of a connection or server lives on this thread.
//
// Thread safety: Run and Post may be called from any thread. Run waits for
// the function on the io thread (or calls it at once when already there)
// and passes its result or exception back.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace q7sdk {

class IoThread {
 public:
  IoThread();
  // REQUIRES (both): the owner has closed its sockets and cancelled its
  // timers (Run), so that the io_context runs out of work. Join waits for the
  // thread and keeps the io_context, so that sockets may still be destroyed.
  ~IoThread();
  void Join();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& context() { return io_; }
  bool InThisThread() { return io_.get_executor().running_in_this_thread(); }

  template <class F>
  auto Run(F&& f) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (InThisThread()) return f();
    std::packaged_task<Result()> task(std::forward<F>(f));
    std::future<Result> result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  template <class F>
  void Post(F&& f) {
    asio::post(io_, std::forward<F>(f));
  }

 private:
  void Loop();

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
};

}  // namespace q7sdk
