// TMyQueue: a first-in-first-out queue of pointers that any number of
// threads push to and pop from at once.
//
// Ownership: an item belongs to whoever pops it. Clear releases the items
// left over with a plain `delete`; destroying the queue releases none.
//
// Thread safety: Push, Pop and PopAll each hold the queue's lock for that one
// operation and never take another container's lock. Count is read without
// the lock and is only an estimate while other threads push or pop.
// WaitForItem lets a consumer with nothing to do sleep until a push (or a
// Wake); Push wakes it only when someone waits, so pushing stays one short
// lock.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "platform/Mutex.h"

namespace kestrel {

template <class T>
class TMyQueue {
 public:
  TMyQueue() = default;
  TMyQueue(const TMyQueue&) = delete;
  TMyQueue& operator=(const TMyQueue&) = delete;

  // A nil item is refused (std::invalid_argument): Pop could not tell it
  // from an empty queue.
  void Push(T* item) {
    if (item == nullptr) throw std::invalid_argument("TMyQueue::Push: nil item");
    MutexLock lock(mutex_);
    items_.push_back(item);
    count_.store(static_cast<int>(items_.size()), std::memory_order_relaxed);
    if (waiters_ > 0) pushed_.NotifyAll();
  }

  // Waits until the queue holds an item or `timeout` has passed; true when
  // it holds one. Takes nothing off the queue: another consumer may get there
  // first, so Pop can still return nullptr afterwards.
  bool WaitForItem(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    ++waiters_;
    while (items_.empty() && !woken_ &&
           pushed_.WaitUntil(mutex_, deadline) != std::cv_status::timeout) {
    }
    --waiters_;
    woken_ = false;
    return !items_.empty();
  }

  // Ends the wait in progress, or the next one if none is, at once: for a
  // consumer that must look at something else (a stop flag).
  void Wake() {
    MutexLock lock(mutex_);
    woken_ = true;
    pushed_.NotifyAll();
  }

  // The oldest item, or nullptr when the queue is empty.
  T* Pop() {
    MutexLock lock(mutex_);
    if (items_.empty()) return nullptr;
    T* item = items_.front();
    items_.pop_front();
    count_.store(static_cast<int>(items_.size()), std::memory_order_relaxed);
    return item;
  }

  // Takes every item at once, oldest first, into `out` (which must be empty:
  // its storage is swapped with the queue's). Returns how many were taken.
  int PopAll(std::deque<T*>& out) {
    if (!out.empty()) throw std::invalid_argument("TMyQueue::PopAll: target not empty");
    MutexLock lock(mutex_);
    out.swap(items_);
    count_.store(0, std::memory_order_relaxed);
    return static_cast<int>(out.size());
  }

  int Count() const { return count_.load(std::memory_order_relaxed); }

  // Pops and deletes every item left.
  void Clear() {
    while (Count() > 0) delete Pop();
  }

 private:
  Mutex mutex_;
  std::deque<T*> items_ GUARDED_BY(mutex_);
  std::atomic<int> count_{0};
  CondVar pushed_;
  int waiters_ GUARDED_BY(mutex_) = 0;
  bool woken_ GUARDED_BY(mutex_) = false;
};

}  // namespace kestrel
