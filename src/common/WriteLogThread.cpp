#include "common/WriteLogThread.h"

#include <chrono>

#include "common/U_WriteLog.h"
#include "platform/Process.h"

namespace kestrel {
namespace {
constexpr std::chrono::milliseconds kSleepBetweenDrains{100};
}

TWriteLogThread::TWriteLogThread(TZtWriteLog& owner) : owner_(owner) {
  thread_ = std::thread([this] {
    platform::SetCurrentThreadName("task log");
    Execute();
  });
}

TWriteLogThread::~TWriteLogThread() { Stop(); }

void TWriteLogThread::Wake() {
  {
    MutexLock lock(mutex_);
    wake_ = true;
  }
  wake_cv_.notify_one();
}

void TWriteLogThread::Stop() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool TWriteLogThread::Sleep() {
  const auto until = std::chrono::steady_clock::now() + kSleepBetweenDrains;
  MutexLock lock(mutex_);
  while (!wake_ && !stop_) {
    if (wake_cv_.wait_until(mutex_, until) == std::cv_status::timeout) break;
  }
  wake_ = false;
  return !stop_;
}

void TWriteLogThread::Execute() {
  finished_.store(false);
  do {
    owner_.DrainUntilEmpty(false);
  } while (Sleep());
  owner_.DrainUntilEmpty(true);
  finished_.store(true);
}

}  // namespace kestrel
