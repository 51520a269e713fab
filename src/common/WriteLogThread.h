// TWriteLogThread: the one background thread of a task log. It drains the
// log's queue until it is empty, then sleeps 100 ms (less when woken), and
// so on until it is told to stop; then it drains once more and ends, so that
// no line queued before the stop is lost. After a drain that found nothing it
// sleeps up to a second, until the next push wakes it: a quiet log costs
// one wake-up a second, and a line still reaches the disk within 100 ms.
// A stopped thread may be started again.
//
// Thread safety: Wake may be called from any thread; Start and Stop from one
// thread at a time (the log's owner).
#pragma once

#include <atomic>
#include <thread>

#include "platform/Mutex.h"

namespace kestrel {

class TZtWriteLog;

class TWriteLogThread {
 public:
  // The thread starts with Start.
  explicit TWriteLogThread(TZtWriteLog& owner);
  // Stops the thread and waits for it when it runs.
  ~TWriteLogThread();
  TWriteLogThread(const TWriteLogThread&) = delete;
  TWriteLogThread& operator=(const TWriteLogThread&) = delete;

  // Cuts the current sleep short.
  void Wake();
  // After a push: wakes the thread when it sleeps for want of lines.
  void WakeIfIdle();
  // Starts the thread unless it runs. REQUIRES: the owner is fully built.
  void Start();
  // Ends the thread after its last drain and waits until it has ended; does
  // nothing when it does not run.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Execute();
  // The pause between drains, the longer one when `idle`; false once the
  // thread is told to stop.
  bool Sleep(bool idle);

  TZtWriteLog& owner_;
  Mutex mutex_;
  CondVar wake_cv_;
  bool wake_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> idle_{false};
  std::thread thread_;
};

}  // namespace kestrel
