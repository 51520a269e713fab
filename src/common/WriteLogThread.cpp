#include "common/WriteLogThread.h"

#include <chrono>

#include "common/U_WriteLog.h"

namespace kestrel {
namespace {
constexpr std::chrono::milliseconds kSleepBetweenDrains{100};
}

TWriteLogThread::TWriteLogThread(TZtWriteLog& owner) : owner_(owner) {
  thread_ = std::thread([this] { Execute(); });
}

TWriteLogThread::~TWriteLogThread() { Stop(); }

void TWriteLogThread::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
  }
  wake_cv_.notify_one();
}

void TWriteLogThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TWriteLogThread::Execute() {
  finished_.store(false);
  for (;;) {
    owner_.DrainUntilEmpty(false);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_cv_.wait_for(lock, kSleepBetweenDrains, [this] { return wake_ || stop_; });
    wake_ = false;
    if (stop_) break;
  }
  owner_.DrainUntilEmpty(true);
  finished_.store(true);
}

}  // namespace kestrel
