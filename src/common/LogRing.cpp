#include "common/LogRing.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace kestrel {
namespace {

// A record nearer than this to the end goes to the start instead, so that a
// line seldom finds too little contiguous room for its text.
constexpr std::size_t kWrapBelow = 4096;

// The header's fields, at these offsets.
constexpr std::size_t kSizeAt = 0;
constexpr std::size_t kTextSizeAt = 4;
constexpr std::size_t kSeqAt = 8;
constexpr std::size_t kTimeAt = 16;
constexpr std::size_t kLevelAt = 24;
constexpr std::size_t kThreadAt = 28;
constexpr std::size_t kCategorySizeAt = 32;
constexpr std::size_t kMaskSizeAt = 34;
static_assert(kMaskSizeAt + 2 <= TLogRing::kHeaderBytes);

template <class T>
void Put(char* record, std::size_t at, T value) {
  std::memcpy(record + at, &value, sizeof(T));
}

template <class T>
T Get(const char* record, std::size_t at) {
  T value;
  std::memcpy(&value, record + at, sizeof(T));
  return value;
}

std::size_t RoundUp(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

}  // namespace

static_assert((TLogRing::kCapacity & (TLogRing::kCapacity - 1)) == 0, "a power of two");

bool TLogRing::TryClaim(std::uint32_t thread_id) {
  if (busy_.exchange(true, std::memory_order_acquire)) return false;
  if (owner_.load(std::memory_order_relaxed) == thread_id) return true;
  Unclaim();
  return false;
}

void TLogRing::Lock() {
  while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

void TLogRing::GiveTo(std::uint32_t thread_id) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kCapacity);
  owner_.store(thread_id, std::memory_order_relaxed);
}

void TLogRing::Retire() {
  owner_.store(0, std::memory_order_relaxed);
  buffer_.reset();
}

TLogRing::Place TLogRing::Reserve(std::size_t need) {
  need = RoundUp(need);
  const std::uint32_t index = head_ & kMask;
  const std::size_t to_end = kCapacity - index;
  // Read afresh for each line (the consumer writes it once a pass): a ring
  // found empty past its middle starts again at its beginning, so that a
  // thread that logs less in a pass than half a ring keeps to that half's
  // pages. (The bytes skipped count as used until the consumer passes the
  // mark: from the middle on, that leaves at least half the ring.)
  tail_seen_ = tail_pos_.load(std::memory_order_acquire);
  const std::size_t free = kCapacity - static_cast<std::uint32_t>(head_ - tail_seen_);
  const bool restart = free == kCapacity && index >= kCapacity / 2;
  const bool wrap = to_end < need || to_end < kWrapBelow || restart;
  if (!wrap || (to_end >= need && free < to_end + need)) {
    if (free < need) return {};
    return {buffer_.get() + index, std::min({to_end, free, kMaxRecordBytes}), 0};
  }
  if (free < to_end + need) return {};
  Put(buffer_.get() + index, kSizeAt, kWrapMark);
  return {buffer_.get(), std::min(free - to_end, kMaxRecordBytes),
          static_cast<std::uint32_t>(to_end)};
}

void TLogRing::Commit(const Place& place, const TLogLineView& line) {
  const std::size_t size =
      RoundUp(kHeaderBytes + line.category.size() + line.mask_fields.size() + line.text.size());
  char* record = place.data;
  Put(record, kSizeAt, static_cast<std::uint32_t>(size));
  Put(record, kTextSizeAt, static_cast<std::uint32_t>(line.text.size()));
  Put(record, kSeqAt, line.seq);
  Put(record, kTimeAt, static_cast<std::int64_t>(line.time.time_since_epoch().count()));
  Put(record, kLevelAt, static_cast<std::int32_t>(line.level));
  Put(record, kThreadAt, line.thread_id);
  Put(record, kCategorySizeAt, static_cast<std::uint16_t>(line.category.size()));
  Put(record, kMaskSizeAt, static_cast<std::uint16_t>(line.mask_fields.size()));
  head_ += place.skip + static_cast<std::uint32_t>(size);
  head_pos_.store(head_, std::memory_order_release);
}

std::size_t TLogRing::Room() {
  tail_seen_ = tail_pos_.load(std::memory_order_acquire);
  return kCapacity - static_cast<std::uint32_t>(head_ - tail_seen_);
}

bool TLogRing::FilledSinceConsumerMoved() {
  if (static_cast<std::uint32_t>(head_ - tail_seen_) < kWakeBytes) return false;
  tail_seen_ = tail_pos_.load(std::memory_order_acquire);
  if (static_cast<std::uint32_t>(head_ - tail_seen_) < kWakeBytes || woke_at_tail_ == tail_seen_) {
    return false;
  }
  woke_at_tail_ = tail_seen_;
  return true;
}

bool TLogRing::Next(std::uint32_t& at, std::uint32_t head, TLogLineView& line) const {
  if (at == head) return false;
  std::uint32_t index = at & kMask;
  std::uint32_t size = Get<std::uint32_t>(buffer_.get() + index, kSizeAt);
  if (size == kWrapMark) {
    at += static_cast<std::uint32_t>(kCapacity) - index;
    index = 0;
    size = Get<std::uint32_t>(buffer_.get(), kSizeAt);
  }
  const char* record = buffer_.get() + index;
  line.seq = Get<std::uint64_t>(record, kSeqAt);
  line.time = std::chrono::system_clock::time_point(
      std::chrono::system_clock::duration(Get<std::int64_t>(record, kTimeAt)));
  line.level = Get<std::int32_t>(record, kLevelAt);
  line.thread_id = Get<std::uint32_t>(record, kThreadAt);
  const std::size_t category_size = Get<std::uint16_t>(record, kCategorySizeAt);
  const std::size_t mask_size = Get<std::uint16_t>(record, kMaskSizeAt);
  const char* text = record + kHeaderBytes;
  line.category = std::string_view(text, category_size);
  line.mask_fields = std::string_view(text + category_size, mask_size);
  line.text =
      std::string_view(text + category_size + mask_size, Get<std::uint32_t>(record, kTextSizeAt));
  at += size;
  return true;
}

void TLogRing::ReleaseUpTo(std::uint32_t pos) {
  read_pos_ = pos;
  tail_pos_.store(pos, std::memory_order_release);
}

}  // namespace kestrel
