#include "dbf/ZtFieldNameIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbf/DbfFormat.h"
#include "dbf/ZtField.h"

namespace kestrel {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at once: 'a'..'z' become 'A'..'Z', every other byte (GBK
// bytes from 0x80 up included) stays.
std::uint64_t UpperAscii(std::uint64_t bytes) {
  const std::uint64_t from_a = (bytes | kHighBits) - 0x6161616161616161ull;
  const std::uint64_t past_z = (bytes | kHighBits) - 0x7B7B7B7B7B7B7B7Bull;
  const std::uint64_t lower = from_a & ~past_z & ~bytes & kHighBits;
  return bytes ^ (lower >> 2);
}

template <typename Word>
std::uint64_t Load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first min(n, 8) bytes of `p` as a little-endian word, zero above;
// overlapping loads, so nothing past p + n is read.
std::uint64_t LoadUpTo8(const char* p, std::size_t n) {
  static_assert(std::endian::native == std::endian::little);
  if (n >= 8) return Load<std::uint64_t>(p);
  if (n >= 4) return Load<std::uint32_t>(p) | (Load<std::uint32_t>(p + n - 4) << (8 * (n - 4)));
  if (n == 0) return 0;
  const auto byte = [p](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
  };
  return byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
}

}  // namespace

// Bytes 0..7 of the name in `low`, bytes 8..10 in `high` with the length in
// its top byte: a name with a zero byte never matches a stored one, which has
// none, and needs no search for it.
bool TFieldNameIndex::MakeKey(std::string_view name, Key& key) {
  static_assert(dbf_format::kNameWidth <= 15);
  const std::size_t n = name.size();
  if (n > dbf_format::kNameWidth) return false;
  key.low = UpperAscii(LoadUpTo8(name.data(), n));
  const std::uint64_t tail = n > 8 ? LoadUpTo8(name.data() + 8, n - 8) : 0;
  key.high = UpperAscii(tail) | (static_cast<std::uint64_t>(n) << 56);
  return true;
}

std::size_t TFieldNameIndex::Home(const Key& key) const {
  const std::uint64_t mixed =
      (key.low ^ (key.high * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> shift_);
}

void TFieldNameIndex::Build(const TFieldList& fields) {
  // At least two slots, so that the shift below stays under 64.
  slots_.assign(std::bit_ceil(2 * static_cast<std::size_t>(std::max(fields.Count(), 1))), Slot{});
  shift_ = 64 - std::countr_zero(slots_.size());  // the top bits pick the slot
  const std::size_t mask = slots_.size() - 1;
  for (int i = 0; i < fields.Count(); ++i) {
    Key key;
    if (!MakeKey(fields.Items(i).Name(), key)) continue;  // no look-up could find it
    for (std::size_t s = Home(key);; s = (s + 1) & mask) {
      if (slots_[s].index < 0) {
        slots_[s] = {key, i};
        break;
      }
      if (slots_[s].key == key) break;  // an earlier field has this name
    }
  }
}

void TFieldNameIndex::Clear() { slots_.clear(); }

int TFieldNameIndex::Find(std::string_view name) const {
  Key key;
  if (slots_.empty() || !MakeKey(name, key)) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = Home(key);; s = (s + 1) & mask) {
    if (slots_[s].index < 0) return -1;
    if (slots_[s].key == key) return slots_[s].index;
  }
}

}  // namespace kestrel
