// The monitor's statistics: what the worker threads report through AddStat,
// the four per-second counters the graph plots, and the counters per branch
// that the grid shows, folded from the reported events on the window's
// timers.
//
// Thread safety: AddStat may be called from any thread. Everything else runs
// on the window thread (the one thread that folds and shows the rows).
// WindowLock guards the four per-second counters, the spare events and each
// pop from StatQueue; StatQueue has its own lock as well, taken inside
// WindowLock.
// BranchRows is locked around each look-up, insertion and the refresh walk;
// the two locks are never held together. The rows and TotalRow are touched
// only on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/OrderList.h"
#include "host/ztTranCommon.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

// One reported event: raise a counter of a branch's row.
struct TbaseData {
  std::string branch;  // the branch number as decimal text
  std::int32_t amount = 0;
  std::uint8_t column = 0;  // 0 requests, 1 processed, 2 answers, 3 errors
};

// One row of the grid.
struct TReqStateData {
  std::string branch;  // the branch number as text, or "合计"
  std::int32_t requests = 0;
  std::int32_t processed = 0;
  std::int32_t answers = 0;
  std::int32_t errors = 0;
  bool shown = false;  // written to the grid since it last changed
};

// The graph's values of one second.
struct TSecondCounts {
  std::int32_t requests_sent = 0;         // request records written
  std::int32_t answers_sent = 0;          // answers without error sent
  std::int32_t unprocessed_requests = 0;  // the request queue's last reported length
  std::int32_t unprocessed_answers = 0;   // the answer queue's last reported length
};

class TMonitorStats {
 public:
  // Receives the host-log lines (level 6 for errors) of the monitor.
  using THostLogSink = std::function<void(int level, const std::string& text)>;

  // The kinds of AddStat.
  static constexpr std::int32_t kCountOnly = 0;
  static constexpr std::int32_t kRequestWritten = 2;
  static constexpr std::int32_t kAnswerSent = 3;
  static constexpr std::int32_t kRequestQueueLength = 4;
  static constexpr std::int32_t kAnswerQueueLength = 5;

  TMonitorStats();
  // Releases every branch row and every event still queued.
  ~TMonitorStats();
  TMonitorStats(const TMonitorStats&) = delete;
  TMonitorStats& operator=(const TMonitorStats&) = delete;

  // Kind 4 and 5 set the unprocessed-request or -answer counter to amount;
  // any other kind queues the event for branch and column, kind 2 adds
  // amount to the requests-sent counter, kind 3 to the answers-sent counter.
  // Never fails towards the caller.
  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) noexcept;

  // The four counters of the second that ends now; they start again at 0.
  TSecondCounts TakeSecond();

  // Folds the queued events into the branch rows, running handle_messages
  // before each event. On an error the event being folded is lost, one
  // host-log line "数据统计时出错:[" + step + "]" + message is sent at level 6
  // and the rest stay queued for the next call.
  void ProcessStatEvents(const std::function<void()>& handle_messages);
  // For the windows' handle_messages: a look at the messages costs a system
  // call, folding an event a small part of one, so the windows look before
  // every this many events; a large backlog still leaves the host responsive.
  static constexpr int kEventsPerMessageLook = 64;

  // Shows each row in branch-text order as show_row(i, row), then, when
  // there is a row, TotalRow (their sums) as show_row(row count, TotalRow).
  // Errors are ignored; the next refresh tries again.
  void RefreshGrid(const std::function<void(int index, TReqStateData& row)>& show_row);

  void SetHostLogSink(THostLogSink sink);
  int QueuedEvents() const { return StatQueue.Count(); }

 private:
  TbaseData* PopEvent();
  // Keeps the folded `done` as a spare (while there are fewer than
  // kSpareEvents) and pops the next event.
  TbaseData* RecycleAndPopEvent(std::unique_ptr<TbaseData> done);
  void HostLog(int level, const std::string& text);

  TMutexObj WindowLock;
  std::int32_t requests_sent_ GUARDED_BY(WindowLock) = 0;
  std::int32_t answers_sent_ GUARDED_BY(WindowLock) = 0;
  std::int32_t unprocessed_requests_ GUARDED_BY(WindowLock) = 0;
  std::int32_t unprocessed_answers_ GUARDED_BY(WindowLock) = 0;
  // Events already folded, for AddStat to fill again: an event is made on
  // the reporting thread and released on the window thread, so without them
  // every request cost three allocations freed on another thread. At most
  // kSpareEvents are kept (a fold every 300 ms meets about 9,000 events at
  // 10,000 requests a second), so that a backlog's memory goes back.
  static constexpr std::size_t kSpareEvents = 16384;
  std::vector<std::unique_ptr<TbaseData>> spare_events_ GUARDED_BY(WindowLock);
  TMyQueue<TbaseData> StatQueue;
  TStrOrderList<TReqStateData> BranchRows;
  TReqStateData TotalRow;

  Mutex sink_mutex_;
  THostLogSink sink_;
};

}  // namespace kestrel
