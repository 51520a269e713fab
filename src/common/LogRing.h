// TLogRing: one logging thread's lines on their way to the log writer, a
// bounded ring of bytes with one producer (the thread that owns the ring)
// and one consumer (the thread that drains the log). A line is one record,
// contiguous in the ring: a header, the category, the mask fields, the text.
// A record that would not fit before the end of the ring is put at its start,
// behind a wrap mark. The producer formats straight into the ring, so a line
// costs no allocation, and the consumer only reads the ring's bytes, so the
// producer finds its next record's memory where it left it.
//
// Ownership: the ring belongs to one thread at a time (`Owner`). The producer
// claims it around each line (TryClaim/Unclaim); the log retires a ring that
// stayed empty while its claim was held by the log itself, and gives it to
// the next thread that logs. The buffer is released while the ring is
// retired.
//
// Thread safety: the producer's calls from the thread that holds the claim;
// the consumer's calls from one draining thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/LogLine.h"

namespace kestrel {

class TLogRing {
 public:
  static constexpr std::size_t kCapacity = 256 * 1024;
  // A longer line goes to the log's queue of long lines instead.
  static constexpr std::size_t kMaxRecordBytes = kCapacity / 4;
  // What a record takes before its category.
  static constexpr std::size_t kHeaderBytes = 40;
  // The fill at which the producer wakes the consumer.
  static constexpr std::size_t kWakeBytes = kCapacity / 4;

  TLogRing() = default;
  TLogRing(const TLogRing&) = delete;
  TLogRing& operator=(const TLogRing&) = delete;

  // Claiming, around each line. Fails while the ring is locked (being
  // retired or given away) or when it belongs to another thread.
  bool TryClaim(std::uint32_t thread_id);
  void Unclaim() { busy_.store(false, std::memory_order_release); }
  // The claim whoever the owner: waits out a line in progress (a few
  // microseconds), for giving the ring away. TryLock does not wait.
  void Lock();
  bool TryLock() { return !busy_.exchange(true, std::memory_order_acquire); }
  std::uint32_t Owner() const { return owner_.load(std::memory_order_relaxed); }
  // REQUIRES: locked. Makes the ring `thread_id`'s (allocating the buffer of
  // a retired ring).
  void GiveTo(std::uint32_t thread_id);
  // REQUIRES: locked, Empty(). Releases the buffer; the ring is nobody's.
  void Retire();
  bool Retired() const { return Owner() == 0; }

  // Producer. A place for a record of at least `need` bytes: `data` null when
  // the ring has not that much room now. `span` is what may be used, at most
  // kMaxRecordBytes. REQUIRES: need <= kMaxRecordBytes.
  struct Place {
    char* data = nullptr;
    std::size_t span = 0;
    std::uint32_t skip = 0;  // bytes of a wrap mark before it
  };
  Place Reserve(std::size_t need);
  // Writes the header at `place` and publishes the record, whose category,
  // mask fields and text are in place behind the header.
  void Commit(const Place& place, const TLogLineView& line);
  // The free bytes, the consumer's position read afresh.
  std::size_t Room();
  // True once after the ring has filled past kWakeBytes since the consumer
  // last moved: time to wake it before the ring is full.
  bool FilledSinceConsumerMoved();

  // Consumer.
  bool Empty() const { return Head() == read_pos_; }
  std::uint32_t Head() const { return head_pos_.load(std::memory_order_acquire); }
  // The record at `at`, past a wrap mark, and `at` moved past it; false when
  // `at` is `head` (a position the consumer read from Head()).
  bool Next(std::uint32_t& at, std::uint32_t head, TLogLineView& line) const;
  // Gives the bytes before `pos` back to the producer.
  void ReleaseUpTo(std::uint32_t pos);
  std::uint32_t ReadPos() const { return read_pos_; }

  // The producer's (while claimed): lines it could not keep for want of room
  // and has not yet reported.
  std::int64_t Dropped = 0;
  // The consumer's: whether, and since when, the ring was seen empty.
  bool SeenEmpty = false;
  std::uint32_t EmptySinceTick = 0;

 private:
  static constexpr std::uint32_t kMask = static_cast<std::uint32_t>(kCapacity) - 1;
  static constexpr std::uint32_t kWrapMark = 0xFFFFFFFFu;

  std::unique_ptr<char[]> buffer_;
  std::atomic<std::uint32_t> owner_{0};  // 0 while retired

  // The producer's side.
  alignas(64) std::atomic<bool> busy_{false};
  std::uint32_t head_ = 0;       // the producer's copy of head_pos_
  std::uint32_t tail_seen_ = 0;  // the consumer's position when last read
  std::uint32_t woke_at_tail_ = 0xFFFFFFFFu;
  std::atomic<std::uint32_t> head_pos_{0};

  // The consumer's side.
  alignas(64) std::atomic<std::uint32_t> tail_pos_{0};
  std::uint32_t read_pos_ = 0;
};

}  // namespace kestrel
