// The sorted list behind TOrderList and TStrOrderList: unique keys kept in an
// array of node pointers in strictly increasing key order (for bisection by
// position; a double-ended one, so that adding at the end and removing near
// the front, the way requests come and go, move few entries) and, at the same time, as a doubly
// linked chain of the same nodes in the same order (so that a holder of one node reaches its
// neighbours).
//
// Ownership: a data block handed to Add is released with a plain `delete` by
// the destructor (and by Remove when asked); ClearNodes never releases one.
//
// Thread safety: no operation locks by itself. A caller that shares a list
// between threads brackets each call, or each look-up-and-use sequence, with
// Lock ... Unlock. Where a list lock and a queue lock nest, the list lock is
// taken first; the list never takes another container's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

template <class Key, class T>
struct TSortedListNode {
  TSortedListNode* prev = nullptr;  // the node with the next smaller key
  TSortedListNode* next = nullptr;  // the node with the next larger key
  Key key{};
  T* data = nullptr;

  // The nodes of records that come from a pool of their own (T::RecordPool())
  // come from it too, so that they leave the process with the records.
  static void* operator new(std::size_t size) {
    if constexpr (requires { T::RecordPool(); }) {
      return T::RecordPool().Allocate(size);
    } else {
      return ::operator new(size);
    }
  }
  static void operator delete(void* node, std::size_t size) {
    if constexpr (requires { T::RecordPool(); }) {
      T::RecordPool().Free(node, size);
    } else {
      ::operator delete(node);
    }
  }
};

// Compare(a, b) returns <0, 0 or >0; it fixes the list's key order.
template <class Key, class T, class Compare>
class LOCKABLE TSortedList {
 public:
  using Node = TSortedListNode<Key, T>;

  TSortedList() = default;
  TSortedList(const TSortedList&) = delete;
  TSortedList& operator=(const TSortedList&) = delete;
  ~TSortedList() {
    for (Node* node : items_) {
      delete node->data;
      delete node;
    }
  }

  // A critical section: the owning thread may enter it again.
  void Lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void Unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws std::out_of_range outside 0..Count()-1.
  Node* Items(int i) const { return items_.at(static_cast<std::size_t>(i)); }

  // True with the matching node. False with node nil on an empty list, else
  // with the entry after which the key would belong (nil when it belongs first).
  bool Find(Node*& node, const Key& key) const {
    node = nullptr;
    if (items_.empty()) return false;
    const SearchResult r = Search(key);
    node = r.node;
    return r.found;
  }

  // The matching position, or -1 when absent; node as for Find.
  std::int64_t IndexOf(const Key& key, Node*& node) const {
    node = nullptr;
    if (items_.empty()) return -1;
    const SearchResult r = Search(key);
    node = r.node;
    return r.found ? r.position : -1;
  }

  // False, storing nothing, when the key is present (the data stays the
  // caller's); otherwise the list takes the entry in key order.
  bool Add(T* data, const Key& key) {
    const SearchResult r = Search(key);
    if (r.found) return false;
    Node* node = new Node;
    node->key = key;
    node->data = data;
    if (r.node == nullptr) {
      if (!items_.empty()) {
        node->next = items_.front();
        items_.front()->prev = node;
      }
      InsertAt(0, node);
    } else {
      node->prev = r.node;
      node->next = r.node->next;
      r.node->next = node;
      if (node->next != nullptr) node->next->prev = node;
      InsertAt(r.position + 1, node);
    }
    return true;
  }

  // False when the key is absent. `release` deletes the data block too.
  bool Remove(bool release, const Key& key) {
    const SearchResult r = Search(key);
    if (!r.found) return false;
    Node* node = r.node;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (node->prev != nullptr) node->prev->next = node->next;
    if (release) delete node->data;
    delete node;
    items_.erase(items_.begin() + r.position);
    keys_.erase(keys_.begin() + r.position);
    return true;
  }

  // Drops every entry, leaving the data blocks to the caller.
  void ClearNodes() {
    while (!items_.empty()) {
      delete items_.back();
      items_.pop_back();
    }
    keys_.clear();
  }

 protected:
  std::deque<Node*> items_;
  // The nodes' keys at the same positions: a look-up reads only these, not a
  // node a step, which on a long list is most of its time.
  std::deque<Key> keys_;

 private:
  struct SearchResult {
    bool found;
    Node* node;
    std::int64_t position;
  };

  void InsertAt(std::int64_t position, Node* node) {
    try {
      keys_.insert(keys_.begin() + position, node->key);
      try {
        items_.insert(items_.begin() + position, node);
      } catch (...) {
        keys_.erase(keys_.begin() + position);
        throw;
      }
    } catch (...) {
      // Out of memory: undo the links so the list stays as it was.
      if (node->prev != nullptr) node->prev->next = node->next;
      if (node->next != nullptr) node->next->prev = node->prev;
      delete node;
      throw;
    }
  }

  // The bisection over positions 0..Count()-1. When the key is absent, node
  // is the entry after which it belongs (nil when it belongs first) and
  // position is that entry's position (-1 when it belongs first). Keys are
  // unique, so halving the range with one comparison a step finds the same
  // entry as also comparing with both ends of the range would.
  SearchResult Search(const Key& key) const {
    const Compare compare;
    std::size_t low = 0;  // every entry before low has a smaller key
    std::size_t count = keys_.size();
    while (count > 1) {
      const std::size_t half = count / 2;
      if (compare(keys_[low + half - 1], key) < 0) low += half;
      count -= half;
    }
    // Now the key belongs at low or low + 1.
    if (count == 1 && compare(keys_[low], key) < 0) ++low;
    if (low < keys_.size() && compare(keys_[low], key) == 0) {
      return {true, items_[low], static_cast<std::int64_t>(low)};
    }
    return {false, low == 0 ? nullptr : items_[low - 1], static_cast<std::int64_t>(low) - 1};
  }

  RecursiveMutex mutex_;
};

// Holds a sorted list's lock for one scope: every look-up-and-use of an
// entry shared between threads happens inside one.
template <class List>
class SCOPED_LOCKABLE TSortedListLock {
 public:
  explicit TSortedListLock(List& list) EXCLUSIVE_LOCK_FUNCTION(list) : list_(list) { list_.Lock(); }
  ~TSortedListLock() UNLOCK_FUNCTION() { list_.Unlock(); }
  TSortedListLock(const TSortedListLock&) = delete;
  TSortedListLock& operator=(const TSortedListLock&) = delete;

 private:
  List& list_;
};

}  // namespace kestrel
