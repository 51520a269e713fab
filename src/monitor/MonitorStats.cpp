/*
 * Gathers counts reported by worker threads and turns them into graph values and grid rows on the
 * window thread. AddStat either updates the per-second counters, which TakeSecond reads and
 * clears, or queues an event. ProcessStatEvents pops those events one by one, adds each to its
 * branch row and hands the emptied event back for AddStat to refill. RefreshGrid then walks the
 * rows and rebuilds the total from them.
 */
#include "monitor/MonitorStats.h"

#include <exception>
#include <memory>

#include "host/HostContract.h"
#include "platform/Gbk.h"
#include "platform/Mutex.h"

namespace kestrel {
namespace {

// Leaves the lock on every way out of a scope, exceptions included. A copy would leave it twice,
// so copying is deleted.
class SCOPED_LOCKABLE WindowLockHolder {
 public:
  explicit WindowLockHolder(TMutexObj& lock) EXCLUSIVE_LOCK_FUNCTION(lock) : lock_(lock) {
    lock_.Enter();
  }
  ~WindowLockHolder() UNLOCK_FUNCTION() { lock_.Leave(); }
  WindowLockHolder(const WindowLockHolder&) = delete;
  WindowLockHolder& operator=(const WindowLockHolder&) = delete;

 private:
  TMutexObj& lock_;
};

// Counters wrap around as 32-bit machine integers do.
void AddWrapping(std::int32_t& counter, std::int32_t amount) {
  // Signed overflow is undefined in C++, so the sum is taken unsigned: 2147483647 plus 1 becomes
  // -2147483648.
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                      static_cast<std::uint32_t>(amount));
}

void AddToColumn(TReqStateData& row, std::uint8_t column, std::int32_t amount) {
  switch (column) {
    case 0:
      AddWrapping(row.requests, amount);
      break;
    case 1:
      AddWrapping(row.processed, amount);
      break;
    case 2:
      AddWrapping(row.answers, amount);
      break;
    case 3:
      AddWrapping(row.errors, amount);
      break;
    default:
      // A column above 3 changes no counter, though its event is still consumed and its branch
      // still gets a row.
      break;
  }
}

}  // namespace

TMonitorStats::TMonitorStats() {
  WindowLockHolder hold(WindowLock);
  // Reserving the full limit up front means returning a spare never reallocates the vector while
  // WindowLock is held.
  spare_events_.reserve(kSpareEvents);
}

TMonitorStats::~TMonitorStats() { StatQueue.Clear(); }

void TMonitorStats::AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
                            std::int32_t kind) noexcept {
  // A statistic must never disturb the worker that reports it, so a failure
  // here (memory) only loses that one statistic.
  try {
    WindowLockHolder hold(WindowLock);
    switch (kind) {
      case kRequestQueueLength:
        // A length replaces the previous one instead of adding to it: reports of 7 and then 4
        // leave 4.
        unprocessed_requests_ = amount;
        break;
      case kAnswerQueueLength:
        unprocessed_answers_ = amount;
        break;
      default: {
        std::unique_ptr<TbaseData> event;
        if (!spare_events_.empty()) {
          event = std::move(spare_events_.back());
          spare_events_.pop_back();
        } else {
          event = std::make_unique<TbaseData>();
        }
        // A spare still holds its last event's values, so all three fields must be overwritten.
        event->branch = branch;
        event->amount = amount;
        event->column = column;
        StatQueue.Push(event.get());
        // Ownership is given up after Push, so the event is still freed if Push throws. WindowLock
        // keeps PopEvent from taking it in between.
        event.release();
        if (kind == kRequestWritten) AddWrapping(requests_sent_, amount);
        if (kind == kAnswerSent) AddWrapping(answers_sent_, amount);
        break;
      }
    }
  } catch (...) {
  }
}

TSecondCounts TMonitorStats::TakeSecond() {
  WindowLockHolder hold(WindowLock);
  TSecondCounts counts;
  counts.requests_sent = requests_sent_;
  counts.answers_sent = answers_sent_;
  counts.unprocessed_requests = unprocessed_requests_;
  counts.unprocessed_answers = unprocessed_answers_;
  // Reading and clearing under one hold puts each report in exactly one second. A second without a
  // queue-length report yields 0, not the earlier length.
  requests_sent_ = 0;
  answers_sent_ = 0;
  unprocessed_requests_ = 0;
  unprocessed_answers_ = 0;
  return counts;
}

TbaseData* TMonitorStats::PopEvent() {
  WindowLockHolder hold(WindowLock);
  return StatQueue.Pop();
}

TbaseData* TMonitorStats::RecycleAndPopEvent(std::unique_ptr<TbaseData> done) {
  WindowLockHolder hold(WindowLock);
  // When the spares are full, `done` keeps the event and frees it after the lock is left.
  if (spare_events_.size() < kSpareEvents) spare_events_.push_back(std::move(done));
  return StatQueue.Pop();
}

void TMonitorStats::ProcessStatEvents(const std::function<void()>& handle_messages) {
  // Names the last stage reached, for the error line. It carries over between events, so a throw
  // from handle_messages gives "0" on the first event and "8" on later ones.
  std::string step = "0";
  std::unique_ptr<TbaseData> event(PopEvent());
  try {
    while (event != nullptr) {
      if (handle_messages) handle_messages();
      TReqStateData* row = nullptr;
      {
        TSortedListLock hold(BranchRows);
        TStrOrderListNode<TReqStateData>* node = nullptr;
        if (BranchRows.IndexOf(event->branch, node) >= 0) {
          row = node->data;
          step = "2";
        }
      }
      if (row == nullptr) {
        step = "3";
        auto fresh = std::make_unique<TReqStateData>();
        step = "4";
        fresh->branch = event->branch;
        TSortedListLock hold(BranchRows);
        // The list takes the row over on success. If the branch is already there, the existing row
        // is used and the fresh one is freed.
        if (BranchRows.Add(fresh->branch, fresh.get())) {
          row = fresh.release();
        } else {
          TStrOrderListNode<TReqStateData>* node = nullptr;
          BranchRows.Find(node, fresh->branch);
          row = node->data;
        }
        step = "5";
      }
      step = "7";
      AddToColumn(*row, event->column, event->amount);
      row->shown = false;
      step = "8";
      TbaseData* next = RecycleAndPopEvent(std::move(event));
      // A null `next` means the queue is empty and ends the loop.
      event.reset(next);
    }
  } catch (const std::exception& e) {
    HostLog(kHostLogError, GBK("数据统计时出错:[") + step + "]" + e.what());
  } catch (...) {
    HostLog(kHostLogError, GBK("数据统计时出错:[") + step + "]");
  }
}

void TMonitorStats::RefreshGrid(
    const std::function<void(int index, TReqStateData& row)>& show_row) {
  try {
    TotalRow.branch = GBK("合计");
    TotalRow.requests = 0;
    TotalRow.processed = 0;
    TotalRow.answers = 0;
    TotalRow.errors = 0;
    // The sums restart on each refresh, so the total row is marked as not yet written each time.
    TotalRow.shown = false;
    TSortedListLock hold(BranchRows);
    const int count = BranchRows.Count();
    for (int i = 0; i < count; ++i) {
      TReqStateData& row = *BranchRows.Items(i)->data;
      show_row(i, row);
      AddWrapping(TotalRow.requests, row.requests);
      AddWrapping(TotalRow.processed, row.processed);
      AddWrapping(TotalRow.answers, row.answers);
      AddWrapping(TotalRow.errors, row.errors);
    }
    // Rows use indexes 0 to count - 1, so the total follows them: two rows with 3 and 5 requests
    // give 8 at index 2.
    if (count > 0) show_row(count, TotalRow);
  } catch (...) {
    // The grid is shown again on the next refresh.
  }
}

void TMonitorStats::SetHostLogSink(THostLogSink sink) {
  MutexLock lock(sink_mutex_);
  sink_ = std::move(sink);
}

void TMonitorStats::HostLog(int level, const std::string& text) {
  THostLogSink sink;
  {
    MutexLock lock(sink_mutex_);
    // Calling a copy outside the lock lets the sink itself call SetHostLogSink without deadlock.
    sink = sink_;
  }
  if (!sink) return;
  try {
    sink(level, text);
  } catch (...) {
    // A failing host log must not stop the window's timer.
  }
}

}  // namespace kestrel
