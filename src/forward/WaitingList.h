// TWaitingList: every accepted request by sender id until its reply is
// matched (or it is answered otherwise). It indexes only: the records belong
// to the queues.
//
// Thread safety: the receive handler, the request writer, the matcher and
// the stop share it. Every call needs the list's own lock (TSortedListLock
// around each look-up-and-use), which clang's thread-safety analysis checks;
// the list lock is taken before a queue lock. The lock is recursive.
#pragma once

#include <cstdint>

#include "common/OrderList.h"
#include "forward/ReqResp.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

class LOCKABLE TWaitingList {
 public:
  using Node = TOrderList<TReqResp>::Node;

  void Lock() EXCLUSIVE_LOCK_FUNCTION() { requests_.Lock(); }
  void Unlock() UNLOCK_FUNCTION() { requests_.Unlock(); }

  int Count() const EXCLUSIVE_LOCKS_REQUIRED(this) { return requests_.Count(); }
  // Throws std::out_of_range outside 0..Count()-1.
  Node* Items(int i) const EXCLUSIVE_LOCKS_REQUIRED(this) { return requests_.Items(i); }
  // True with the request's node.
  bool Find(Node*& node, std::int32_t sender_id) const EXCLUSIVE_LOCKS_REQUIRED(this) {
    return requests_.Find(node, sender_id);
  }
  // Whether `request` itself waits under the sender id (another request
  // may have it by now).
  bool Holds(const TReqResp* request, std::int32_t sender_id) const EXCLUSIVE_LOCKS_REQUIRED(this) {
    Node* node = nullptr;
    return requests_.Find(node, sender_id) && node->data == request;
  }
  // False, storing nothing, when a request with the sender id waits already.
  bool Add(TReqResp* request, std::int32_t sender_id) EXCLUSIVE_LOCKS_REQUIRED(this) {
    return requests_.Add(request, sender_id);
  }
  // False when no request waits with the sender id. `release` deletes it too.
  bool Remove(bool release, std::int32_t sender_id) EXCLUSIVE_LOCKS_REQUIRED(this) {
    return requests_.Remove(release, sender_id);
  }
  // Drops every entry, leaving the records where they are.
  void ClearNodes() EXCLUSIVE_LOCKS_REQUIRED(this) { requests_.ClearNodes(); }

 private:
  TOrderList<TReqResp> requests_ GUARDED_BY(this);
};

}  // namespace kestrel
