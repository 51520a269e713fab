// TWriteLogThread: the one background thread of a task log. It drains the
// log's queue until it is empty, then sleeps 100 ms (less when woken), and
// so on until it is told to stop; then it drains once more and ends, so that
// no line queued before the stop is lost. After a drain that found nothing it
// sleeps up to a second, until the next push wakes it: a quiet log costs
// one wake-up a second, and a line still reaches the disk within 100 ms.
//
// Thread safety: Wake and Stop may be called from any thread; the thread
// itself is the only one that touches the log's files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <thread>

#include "common/Mutex.h"

namespace kestrel {

class TZtWriteLog;

class TWriteLogThread {
 public:
  // Starts the thread at once. REQUIRES: `owner` is fully built.
  explicit TWriteLogThread(TZtWriteLog& owner);
  // Stops the thread and waits for it.
  ~TWriteLogThread();
  TWriteLogThread(const TWriteLogThread&) = delete;
  TWriteLogThread& operator=(const TWriteLogThread&) = delete;

  // Cuts the current sleep short.
  void Wake();
  // After a push: wakes the thread when it sleeps for want of lines.
  void WakeIfIdle();
  // Ends the thread after its last drain and waits until it has ended.
  void Stop();
  // False while the thread runs.
  bool Finished() const { return finished_.load(); }

 private:
  void Execute();
  // The pause between drains, the longer one when `idle`; false once the
  // thread is told to stop.
  bool Sleep(bool idle);

  TZtWriteLog& owner_;
  Mutex mutex_;
  std::condition_variable_any wake_cv_;
  bool wake_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> idle_{false};
  std::thread thread_;
};

}  // namespace kestrel
