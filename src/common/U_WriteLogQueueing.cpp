// The callers' side of the task log: a line into the calling thread's ring.
#include <algorithm>
#include <chrono>
#include <string>

#include "common/U_WriteLog.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// How long a thread waits for room in its full ring: far longer than a
// healthy writer takes to drain it.
constexpr std::chrono::milliseconds kRoomWait{500};

// The calling thread's ring: of the log `t_ring_log` (0 for none yet).
thread_local std::uint64_t t_ring_log = 0;
thread_local TLogRing* t_ring = nullptr;

// The claim of a ring for one line, given up however the line ends.
class RingClaim {
 public:
  explicit RingClaim(TLogRing& ring) : ring_(&ring) {}
  ~RingClaim() { Release(); }
  RingClaim(const RingClaim&) = delete;
  RingClaim& operator=(const RingClaim&) = delete;
  void Release() {
    if (ring_ != nullptr) ring_->Unclaim();
    ring_ = nullptr;
  }

 private:
  TLogRing* ring_;
};

}  // namespace

// A line being put into the calling thread's ring: the text formatted
// straight into the ring's room after the header, the category and the mask
// fields. A text that outgrows that room moves to the heap; the line is then
// placed again, whole, or goes to the long lines. It is fmt's own buffer
// type, the one its printf formats into: fmt 9 has no public printf into a
// buffer of the caller's.
class TZtWriteLog::LineInRing final : public fmt::detail::buffer<char> {
 public:
  LineInRing(TZtWriteLog& log, std::string_view category, std::string_view mask_fields,
             std::size_t text_hint)
      : log_(log),
        thread_id_(CallingThreadId()),
        ring_(log.ClaimRing(thread_id_)),
        claim_(ring_),
        category_(category),
        mask_fields_(mask_fields),
        fixed_(TLogRing::kHeaderBytes + category.size() + mask_fields.size()) {
    if (ring_.Dropped > 0) log_.ReportDropped(ring_, thread_id_);
    if (fixed_ + text_hint > TLogRing::kMaxRecordBytes) {
      Spill(text_hint);
    } else if (log_.ReserveOrWait(ring_, fixed_ + text_hint, place_)) {
      set(place_.data + fixed_, place_.span - fixed_);
    } else {
      refused_ = true;  // formatted all the same: a long line needs no room
      Spill(text_hint);
    }
  }
  LineInRing(const LineInRing&) = delete;
  LineInRing& operator=(const LineInRing&) = delete;

  // Queues the line. After it, only the destructor.
  void Queue(int level) {
    const std::string_view text(data(), size());
    const std::size_t need = fixed_ + text.size();
    if (data() == heap_.data()) {
      // The text is on the heap: a place for all of it, or the long lines.
      if (need > TLogRing::kMaxRecordBytes) {
        claim_.Release();
        log_.QueueLong(level, category_, mask_fields_, std::string(text), thread_id_);
        return;
      }
      if (refused_ || !log_.ReserveOrWait(ring_, need, place_)) {
        ++ring_.Dropped;
        return;
      }
      std::copy(text.begin(), text.end(), place_.data + fixed_);
    }
    char* at = place_.data + TLogRing::kHeaderBytes;
    at = std::copy(category_.begin(), category_.end(), at);
    std::copy(mask_fields_.begin(), mask_fields_.end(), at);
    TLogLineView line;
    line.category = category_;
    line.mask_fields = mask_fields_;
    line.text = std::string_view(place_.data + fixed_, text.size());
    line.level = level;
    line.thread_id = thread_id_;
    line.time = platform::Now();
    // The number comes last, so that the writer seldom sees it missing.
    line.seq = log_.numbered_.fetch_add(1, std::memory_order_seq_cst);
    ring_.Commit(place_, line);
    filled_ = ring_.FilledSinceConsumerMoved();
  }
  bool Filled() const { return filled_; }

 private:
  void grow(std::size_t capacity) override { Spill(capacity); }
  void Spill(std::size_t capacity) {
    std::string moved(data(), size());
    moved.resize(std::max(capacity, 2 * this->capacity()));
    heap_.swap(moved);
    set(heap_.data(), heap_.size());
  }

  TZtWriteLog& log_;
  const std::uint32_t thread_id_;
  TLogRing& ring_;
  RingClaim claim_;
  const std::string_view category_;
  const std::string_view mask_fields_;
  const std::size_t fixed_;
  TLogRing::Place place_;
  std::string heap_;
  bool refused_ = false;
  bool filled_ = false;
};

void TZtWriteLog::QueueText(int level, std::string_view category, std::string_view mask_fields,
                            std::string_view text) {
  bool filled = false;
  {
    LineInRing line(*this, category, mask_fields, text.size());
    line.append(text.data(), text.data() + text.size());
    line.Queue(level);
    filled = line.Filled();
  }
  AfterLine(filled);
}

void TZtWriteLog::QueueFormatted(int level, std::string_view category, std::string_view mask_fields,
                                 std::string_view format, fmt::printf_args args) {
  // Room for most lines; a longer text moves on.
  constexpr std::size_t kTextHint = 1024;
  bool filled = false;
  {
    LineInRing line(*this, category, mask_fields, kTextHint);
    try {
      fmt::detail::vprintf(line, fmt::string_view(format.data(), format.size()), args);
    } catch (const std::exception&) {
      const std::string failed = FormatFailedText(format);
      line.clear();
      line.append(failed.data(), failed.data() + failed.size());
    }
    line.Queue(level);
    filled = line.Filled();
  }
  AfterLine(filled);
}

TLogRing& TZtWriteLog::ClaimRing(std::uint32_t thread_id) {
  if (t_ring_log == id_ && t_ring->TryClaim(thread_id)) return *t_ring;
  TLogRing& ring = FindOrGiveRing(thread_id);
  t_ring_log = id_;
  t_ring = &ring;
  return ring;
}

TLogRing& TZtWriteLog::FindOrGiveRing(std::uint32_t thread_id) {
  MutexLock lock(rings_mutex_);
  TLogRing* retired = nullptr;
  for (const std::unique_ptr<TLogRing>& ring : rings_) {
    // Owners change under this lock only.
    if (ring->Owner() == thread_id) {
      ring->Lock();  // the writer's look at it, if any, is short
      return *ring;
    }
    if (retired == nullptr && ring->Retired()) retired = ring.get();
  }
  if (retired == nullptr) {
    rings_.push_back(std::make_unique<TLogRing>());
    retired = rings_.back().get();
  }
  retired->Lock();
  retired->GiveTo(thread_id);
  return *retired;
}

bool TZtWriteLog::ReserveOrWait(TLogRing& ring, std::size_t need, TLogRing::Place& place) {
  place = ring.Reserve(need);
  if (place.data != nullptr) return true;
  // After a loss the ring waits no more until it has room; and the drain's
  // own lines cannot wait for it.
  if (ring.Dropped > 0 || drainer_.load() == std::this_thread::get_id()) return false;
  const auto deadline = std::chrono::steady_clock::now() + kRoomWait;
  for (;;) {
    if (by_caller_.load(std::memory_order_seq_cst)) {
      Drain(true);
    } else {
      thread_->Wake();
      MutexLock lock(room_mutex_);
      place = ring.Reserve(need);
      if (place.data == nullptr) room_cv_.WaitUntil(room_mutex_, deadline);
    }
    if (place.data == nullptr) place = ring.Reserve(need);
    if (place.data != nullptr) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void TZtWriteLog::ReportDropped(TLogRing& ring, std::uint32_t thread_id) {
  // The loss ends once the writer has made room for many lines, not one.
  if (ring.Room() < TLogRing::kCapacity / 2) return;
  const std::string text =
      GBK("因日志缓冲区已满丢失") + std::to_string(ring.Dropped) + GBK("行日志");
  const std::string_view category = kErrorCategory;
  const std::size_t fixed = TLogRing::kHeaderBytes + category.size();
  TLogRing::Place place = ring.Reserve(fixed + text.size());
  if (place.data == nullptr) return;  // still full: the count goes on
  std::copy(category.begin(), category.end(), place.data + TLogRing::kHeaderBytes);
  std::copy(text.begin(), text.end(), place.data + fixed);
  TLogLineView line;
  line.category = category;
  line.text = std::string_view(place.data + fixed, text.size());
  line.thread_id = thread_id;
  line.time = platform::Now();
  line.seq = numbered_.fetch_add(1, std::memory_order_seq_cst);
  ring.Commit(place, line);
  ring.Dropped = 0;
}

void TZtWriteLog::QueueLong(int level, std::string_view category, std::string_view mask_fields,
                            std::string text, std::uint32_t thread_id) {
  auto line = std::make_unique<TLogMessage>();
  line->Category = std::string(category);
  line->Text = std::move(text);
  line->Level = level;
  line->Time = platform::Now();
  line->ThreadId = thread_id;
  line->MaskFields = std::string(mask_fields);
  line->Seq = numbered_.fetch_add(1, std::memory_order_seq_cst);
  MsgQueue.Push(line.release());
}

void TZtWriteLog::AfterLine(bool filled) {
  // The line was numbered first (sequentially consistent): a writer thread
  // being stopped after this look still takes the line in its last drain,
  // and one going to sleep sees it numbered or is woken.
  if (by_caller_.load(std::memory_order_seq_cst)) {
    Drain(true);
  } else if (filled) {
    thread_->Wake();
  } else {
    thread_->WakeIfIdle();
  }
}

}  // namespace kestrel
