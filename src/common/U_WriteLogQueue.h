// TLogQueue: the log writer's queue of the lines too long for a thread's ring
// (LogRing.h). Any number of threads push; the writer's one thread pops,
// oldest first. A push is one atomic exchange, so callers that log at once
// never queue up behind a lock.
//
// The lines are linked through themselves (an intrusive list after Dmitry
// Vyukov's multi-producer single-consumer queue). A push that has made its
// line the newest but not yet linked it behind its predecessor hides that
// line and any pushed after it for a moment: Pop reports kBusy then, never
// kEmpty.
//
// Ownership: a line belongs to the queue from Push until Pop returns it;
// Clear deletes what is left. Thread safety: Push from any thread; Pop and
// Clear from one thread at a time (the writer's, or the destructor's once no
// thread pushes any more).
#pragma once

#include <atomic>
#include <deque>

#include "common/LogLine.h"

namespace kestrel {

class TLogQueue {
 public:
  enum class PopResult { kLine, kEmpty, kBusy };

  TLogQueue() = default;
  ~TLogQueue() { Clear(); }
  TLogQueue(const TLogQueue&) = delete;
  TLogQueue& operator=(const TLogQueue&) = delete;

  void Push(TLogMessage* line) { Link(line); }

  // False once everything pushed has been popped; true also while a push is
  // in progress. Any thread may ask.
  bool Queued() const { return head_.load(std::memory_order_seq_cst) != &stub_; }

  // The oldest line in `line` with kLine; otherwise nullptr.
  PopResult Pop(TLogMessage*& line) {
    line = nullptr;
    TLogQueueLink* tail = tail_;
    TLogQueueLink* next = tail->queue_next.load(std::memory_order_acquire);
    if (tail == &stub_) {
      if (next == nullptr) {
        return head_.load(std::memory_order_acquire) == &stub_ ? PopResult::kEmpty
                                                               : PopResult::kBusy;
      }
      tail_ = next;
      tail = next;
      next = next->queue_next.load(std::memory_order_acquire);
    }
    if (next == nullptr) {
      // `tail` is the last line linked; it can be taken only once the stub
      // is queued behind it, so that the queue never runs dry of links.
      if (tail != head_.load(std::memory_order_acquire)) return PopResult::kBusy;
      Link(&stub_);
      next = tail->queue_next.load(std::memory_order_acquire);
      if (next == nullptr) return PopResult::kBusy;
    }
    tail_ = next;
    line = static_cast<TLogMessage*>(tail);
    return PopResult::kLine;
  }

  // Moves the lines queued before the call to the back of `out`, oldest
  // first, and returns how many; lines pushed meanwhile stay for the next
  // call. `busy` tells that a push in progress hid lines behind it.
  int PopAll(std::deque<TLogMessage*>& out, bool& busy) {
    busy = false;
    TLogQueueLink* const newest = head_.load(std::memory_order_acquire);
    int taken = 0;
    // With the stub newest, the lines before it are all there is to take.
    while (!(newest == &stub_ && tail_ == &stub_)) {
      TLogMessage* line = nullptr;
      const PopResult result = Pop(line);
      if (result != PopResult::kLine) {
        busy = result == PopResult::kBusy;
        break;
      }
      out.push_back(line);
      ++taken;
      if (line == newest) break;
    }
    return taken;
  }

  // Deletes every line left. REQUIRES: no thread pushes.
  void Clear() {
    TLogMessage* line = nullptr;
    while (Pop(line) == PopResult::kLine) delete line;
  }

 private:
  void Link(TLogQueueLink* link) {
    link->queue_next.store(nullptr, std::memory_order_relaxed);
    // Sequentially consistent, so that a pusher's look at whether the writer
    // sleeps, after this, and the writer's look at the queue, after it says
    // so, cannot both miss.
    TLogQueueLink* previous = head_.exchange(link, std::memory_order_seq_cst);
    previous->queue_next.store(link, std::memory_order_release);
  }

  // The pushers' end and the popper's end on cache lines of their own.
  alignas(64) std::atomic<TLogQueueLink*> head_{&stub_};  // the newest link
  alignas(64) TLogQueueLink* tail_ = &stub_;              // the oldest link
  TLogQueueLink stub_;
};

}  // namespace kestrel
