// TLogLinePool: the log writer's spare lines. A line is made on the thread
// that logs and released on the writer's thread; without the pool every line
// cost an allocation and its release on another thread (a request logs about
// seven). The writer gives a written line back with its text's storage; the
// next caller takes it and formats into that storage.
//
// At most kLines lines are ever kept (a drain every 100 ms meets about
// 7,000 lines at 10,000 requests a second); a line given back beyond them is
// released, and one whose text grew past kKeptTextBytes loses that storage,
// so that memory goes back after a burst of lines or of long lines.
//
// Thread safety: Take and Give from any thread, lock-free: the spare lines
// are a stack of slot numbers whose top carries a count of changes, so that
// a taker that was overtaken meanwhile fails its exchange (no ABA). A line
// taken belongs to its taker until given back; a kept line outlives its
// taker's use only inside the pool, which releases the spare ones when
// destroyed. REQUIRES: a line that is `delete`d instead of given back (a
// queue cleared at destruction) is never given back afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/LogLine.h"

namespace kestrel {

class TLogLinePool {
 public:
  static constexpr std::uint32_t kLines = 8192;
  static constexpr std::size_t kKeptTextBytes = 1024;

  TLogLinePool() : slots_(std::make_unique<std::atomic<TLogMessage*>[]>(kLines)) {}
  ~TLogLinePool() {
    std::uint32_t top = Slot(top_.load(std::memory_order_acquire));
    while (top != 0) {
      TLogMessage* line = slots_[top - 1].load(std::memory_order_relaxed);
      top = line->SpareNext.load(std::memory_order_relaxed);
      delete line;
    }
  }
  TLogLinePool(const TLogLinePool&) = delete;
  TLogLinePool& operator=(const TLogLinePool&) = delete;

  // A spare line, or a new one when none is spare; its fields are the
  // defaults, its text empty (with the storage it had).
  TLogMessage* Take() {
    std::uint64_t top = top_.load(std::memory_order_acquire);
    for (;;) {
      const std::uint32_t slot = Slot(top);
      if (slot == 0) return new TLogMessage();
      TLogMessage* line = slots_[slot - 1].load(std::memory_order_relaxed);
      const std::uint32_t next = line->SpareNext.load(std::memory_order_relaxed);
      if (top_.compare_exchange_weak(top, Top(next, Changes(top) + 1), std::memory_order_acquire,
                                     std::memory_order_acquire)) {
        line->Level = 0;
        line->RetryCount = 0;
        line->ThreadId = 0;
        line->Time = {};
        line->Category.clear();
        line->Text.clear();
        line->MaskFields.clear();
        return line;
      }
    }
  }

  // Takes `line` back (or releases it, see above). REQUIRES: the line is
  // on no queue and no file's pending list.
  void Give(TLogMessage* line) {
    if (line->PoolSlot == 0) {
      const std::uint32_t slot = assigned_.fetch_add(1, std::memory_order_relaxed);
      if (slot >= kLines) {
        delete line;
        return;
      }
      line->PoolSlot = slot + 1;
      slots_[slot].store(line, std::memory_order_relaxed);  // published by the exchange below
    }
    if (line->Text.capacity() > kKeptTextBytes) std::string().swap(line->Text);
    std::uint64_t top = top_.load(std::memory_order_relaxed);
    do {
      line->SpareNext.store(Slot(top), std::memory_order_relaxed);
    } while (!top_.compare_exchange_weak(top, Top(line->PoolSlot, Changes(top) + 1),
                                         std::memory_order_release, std::memory_order_relaxed));
  }

 private:
  static std::uint32_t Slot(std::uint64_t top) { return static_cast<std::uint32_t>(top); }
  static std::uint32_t Changes(std::uint64_t top) { return static_cast<std::uint32_t>(top >> 32); }
  static std::uint64_t Top(std::uint32_t slot, std::uint32_t changes) {
    return (static_cast<std::uint64_t>(changes) << 32) | slot;
  }

  // Slot n's line at slots_[n - 1], set once when the line is first given
  // back; 0 on the stack means none.
  std::unique_ptr<std::atomic<TLogMessage*>[]> slots_;
  std::atomic<std::uint32_t> assigned_{0};
  std::atomic<std::uint64_t> top_{0};  // changes << 32 | slot of the top spare line
};

}  // namespace kestrel
