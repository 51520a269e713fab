// The containers the task's threads share: TOrderList (sorted by a signed
// 64-bit key), TStrOrderList (sorted by an 8-bit string, byte by byte) and
// the thread-safe first-in-first-out TMyQueue (common/MyQueue.h).
//
// Thread safety: the sorted lists never lock by themselves (see SortedList.h);
// their users bracket each call or look-up-and-use with Lock ... Unlock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/MyQueue.h"
#include "common/SortedList.h"

namespace kestrel {

struct SignedKeyOrder {
  int operator()(std::int64_t a, std::int64_t b) const { return a < b ? -1 : (a > b ? 1 : 0); }
};

// Ordinal and case-sensitive; a key that is a prefix of another is smaller,
// so numbers held as text sort as text ("10" < "2" < "9").
struct OrdinalKeyOrder {
  int operator()(const std::string& a, const std::string& b) const { return a.compare(b); }
};

template <class T>
using TOrderListNode = TSortedListNode<std::int64_t, T>;
template <class T>
using TStrOrderListNode = TSortedListNode<std::string, T>;

// Keyed by a signed 64-bit value: negative keys come first, keys above
// 2^31-1 after every 32-bit key.
template <class T>
class TOrderList : public TSortedList<std::int64_t, T, SignedKeyOrder> {};

// Keyed by a copy of the caller's string. Besides the TOrderList-shaped calls
// (node or data first) it takes the key first, as the system's callers write it.
template <class T>
class TStrOrderList : public TSortedList<std::string, T, OrdinalKeyOrder> {
  using Base = TSortedList<std::string, T, OrdinalKeyOrder>;

 public:
  using Node = typename Base::Node;
  using Base::Add;
  using Base::Find;

  bool Find(const std::string& key, Node*& node) const { return Base::Find(node, key); }
  bool Add(const std::string& key, T* data) { return Base::Add(data, key); }

  // Used only by Clear; nil releases with a plain delete.
  std::function<void(T*)> OnFreeData;

  // Releases every entry from the first on, each data block through
  // OnFreeData when set; returns how many entries were removed.
  int Clear() {
    auto& items = this->items_;
    std::size_t done = 0;
    try {
      while (done < items.size()) {
        const std::unique_ptr<Node> node(items[done++]);
        if (OnFreeData) {
          OnFreeData(node->data);
        } else {
          delete node->data;
        }
      }
    } catch (...) {
      // A throwing OnFreeData: the entries not reached stay listed.
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(done));
      this->keys_.erase(this->keys_.begin(),
                        this->keys_.begin() + static_cast<std::ptrdiff_t>(done));
      if (!items.empty()) items.front()->prev = nullptr;
      throw;
    }
    items.clear();
    this->keys_.clear();
    return static_cast<int>(done);
  }
};

}  // namespace kestrel
