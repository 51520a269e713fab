#include "common/WriteLogThread.h"

#include <chrono>
#include <exception>
#include <string>

#include "common/U_WriteLog.h"
#include "platform/Process.h"

namespace kestrel {
namespace {
constexpr std::chrono::milliseconds kSleepBetweenDrains{100};
constexpr std::chrono::milliseconds kIdleSleep{1000};

void NoteFailure(TZtWriteLog& log, const char* what) noexcept {
  try {
    log.WriteLog(std::string("WriteLog:") + what, "WriteLogError");
  } catch (...) {  // not even that line fits: the stop writes what is queued
  }
}
}  // namespace

TWriteLogThread::TWriteLogThread(TZtWriteLog& owner) : owner_(owner) {}

void TWriteLogThread::Start() {
  if (thread_.joinable()) return;
  {
    MutexLock lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] {
    platform::SetCurrentThreadName("task log");
    // Nothing may end the host from this thread. The lines it leaves queued
    // are written by the stop, on the thread that stops the writer.
    try {
      Execute();
    } catch (const std::exception& e) {
      NoteFailure(owner_, e.what());
    } catch (...) {
      NoteFailure(owner_, "unknown exception");
    }
  });
}

TWriteLogThread::~TWriteLogThread() { Stop(); }

void TWriteLogThread::Wake() {
  {
    MutexLock lock(mutex_);
    wake_ = true;
  }
  wake_cv_.NotifyOne();
}

void TWriteLogThread::Stop() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_cv_.NotifyOne();
  if (thread_.joinable()) thread_.join();
}

void TWriteLogThread::WakeIfIdle() {
  // The line is numbered (sequentially consistent) before this look at the
  // flag, and the sleeper sets the flag before it looks at the numbers: one
  // of the two sees the other.
  if (idle_.load(std::memory_order_seq_cst)) Wake();
}

bool TWriteLogThread::Sleep(bool idle) {
  const auto until = std::chrono::steady_clock::now() + (idle ? kIdleSleep : kSleepBetweenDrains);
  MutexLock lock(mutex_);
  if (idle) {
    idle_.store(true, std::memory_order_seq_cst);
    if (owner_.HasUnwritten()) wake_ = true;  // queued before the flag was seen
  }
  while (!wake_ && !stop_) {
    if (wake_cv_.WaitUntil(mutex_, until) == std::cv_status::timeout) break;
  }
  idle_.store(false, std::memory_order_seq_cst);
  wake_ = false;
  return !stop_;
}

void TWriteLogThread::Execute() {
  bool wrote = false;
  do {
    wrote = owner_.Drain(false);
  } while (Sleep(!wrote));
  owner_.Drain(true);
}

}  // namespace kestrel
