// Holds the lock of a request list (WaitingList) for one scope: every
// look-up-and-use of a waiting request happens inside one.
#pragma once

#include "platform/ThreadAnnotations.h"

namespace kestrel {

template <class List>
class SCOPED_LOCKABLE TWaitingListLock {
 public:
  explicit TWaitingListLock(List& list) EXCLUSIVE_LOCK_FUNCTION(list) : list_(list) {
    list_.Lock();
  }
  ~TWaitingListLock() UNLOCK_FUNCTION() { list_.Unlock(); }
  TWaitingListLock(const TWaitingListLock&) = delete;
  TWaitingListLock& operator=(const TWaitingListLock&) = delete;

 private:
  List& list_;
};

}  // namespace kestrel
