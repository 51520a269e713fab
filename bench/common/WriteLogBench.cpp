// The task log writer side by side with spdlog's asynchronous logger (one
// worker thread, a basic file sink) writing the same lines: six threads (and,
// for comparison, one) each hand over a burst of lines and the clock stops
// when every line is in its file. items_per_second is lines per second of
// that whole run; caller_ns is what one call costs the calling thread,
// averaged over all calls of the burst (the writer drains at the same time,
// so it includes the contention). A thread's burst (about 1.5 MB) is larger
// than what the task log keeps for a thread (256 KB), so its callers, like
// spdlog's behind its queue, also wait for the writer to make room.
//
// spdlog writes the same bytes per line: the pattern "hhmmss.zzz[0][thread]: "
// with CR LF line ends. Its default configuration is a queue of 8192 lines
// whose callers block when it is full; the large-queue run shows spdlog
// without that back-pressure.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/U_WriteLog.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

constexpr int kMaxThreads = 6;
constexpr int kLinesPerThread = 10000;
constexpr std::uint32_t kWaitMs = 60000;

// One thread's lines: what the task logs for a request taken for writing,
// about 90 bytes of GBK text, different in every line.
std::vector<std::string> LinesOfThread(int thread) {
  std::vector<std::string> lines;
  lines.reserve(kLinesPerThread);
  for (int i = 0; i < kLinesPerThread; ++i) {
    lines.push_back(GBK("取到请求:功能号[701] 发送者[") + std::to_string(thread * 1000000 + i) +
                    GBK("] 营业部[3101] 资金账号[310100012345] 行数[1]"));
  }
  return lines;
}

const std::vector<std::vector<std::string>>& AllLines() {
  static const std::vector<std::vector<std::string>> lines = [] {
    std::vector<std::vector<std::string>> all;
    for (int t = 0; t < kMaxThreads; ++t) all.push_back(LinesOfThread(t));
    return all;
  }();
  return lines;
}

// Runs `log_line` for every line of `threads` threads at once; returns the
// callers' total time in nanoseconds.
template <class LogLine>
double Burst(int threads, const LogLine& log_line) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<double> caller_ns(static_cast<std::size_t>(threads), 0.0);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      const std::vector<std::string>& lines = AllLines()[static_cast<std::size_t>(t)];
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& line : lines) log_line(line);
      caller_ns[static_cast<std::size_t>(t)] =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
              .count();
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  go.store(true, std::memory_order_release);
  for (std::thread& thread : running) thread.join();
  double total = 0;
  for (double ns : caller_ns) total += ns;
  return total;
}

int Threads(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// Outside the clock: every line of the burst is in the file (then the file
// is emptied for the next burst).
void CheckAndEmpty(benchmark::State& state, const std::string& file) {
  state.PauseTiming();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  if (lines != static_cast<std::size_t>(Threads(state)) * kLinesPerThread) {
    state.SkipWithError("lines missing from the file");
  }
  if (::truncate(file.c_str(), 0) != 0) state.SkipWithError("cannot empty the log file");
  state.ResumeTiming();
}

void Report(benchmark::State& state, double caller_ns_total) {
  const double lines = static_cast<double>(state.iterations()) * Threads(state) * kLinesPerThread;
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
  state.counters["caller_ns"] = caller_ns_total / lines;
}

void BM_Log_ZtWriteLog(benchmark::State& state) {
  AllLines();
  test::TempDir dir;
  TZtWriteLog log("KESTREL", dir.path(), 100.0);
  const std::string file =
      log.LogDir + "KESTREL_COM_" + platform::FormatDate(platform::LocalNow()) + ".log";
  double caller_ns = 0;
  for (auto _ : state) {
    caller_ns += Burst(Threads(state), [&](const std::string& line) { log.WriteLog(line, "COM"); });
    if (!log.WaitUntilWritten(kWaitMs)) state.SkipWithError("lines not written in time");
    CheckAndEmpty(state, file);
  }
  Report(state, caller_ns);
}
BENCHMARK(BM_Log_ZtWriteLog)
    ->ArgName("threads")
    ->Arg(6)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// spdlog's basic file sink (which is final), written out the same way, that
// also tells when the worker has flushed it: the flush request queued after a
// burst comes out of the one worker's queue after every line of the burst.
class SignallingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit SignallingFileSink(const std::string& path) { file_.open(path, true); }

  void WaitForFlush() {
    std::unique_lock<std::mutex> lock(flushed_mutex_);
    flushed_cv_.wait(lock, [this] { return flushed_; });
    flushed_ = false;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_.write(formatted);
  }
  void flush_() override {
    file_.flush();
    {
      std::lock_guard<std::mutex> lock(flushed_mutex_);
      flushed_ = true;
    }
    flushed_cv_.notify_one();
  }

 private:
  spdlog::details::file_helper file_;
  std::mutex flushed_mutex_;
  std::condition_variable flushed_cv_;
  bool flushed_ = false;
};

void SpdlogRun(benchmark::State& state, std::size_t queue_lines) {
  AllLines();
  test::TempDir dir;
  const std::string file = dir.File("spdlog_COM.log");
  auto sink = std::make_shared<SignallingFileSink>(file);
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%H%M%S.%e[0][%t]: %v", spdlog::pattern_time_type::local, "\r\n"));
  auto pool = std::make_shared<spdlog::details::thread_pool>(queue_lines, 1);
  auto logger = std::make_shared<spdlog::async_logger>("COM", sink, pool,
                                                       spdlog::async_overflow_policy::block);
  double caller_ns = 0;
  for (auto _ : state) {
    caller_ns += Burst(Threads(state), [&](const std::string& line) { logger->info(line); });
    logger->flush();
    sink->WaitForFlush();
    CheckAndEmpty(state, file);
  }
  Report(state, caller_ns);
  logger.reset();
  pool.reset();  // joins the worker
}

void BM_Log_SpdlogAsyncDefault(benchmark::State& state) {
  SpdlogRun(state, spdlog::details::default_async_q_size);
}
BENCHMARK(BM_Log_SpdlogAsyncDefault)
    ->ArgName("threads")
    ->Arg(6)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Log_SpdlogAsyncLargeQueue(benchmark::State& state) { SpdlogRun(state, 1 << 20); }
BENCHMARK(BM_Log_SpdlogAsyncLargeQueue)
    ->ArgName("threads")
    ->Arg(6)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel
