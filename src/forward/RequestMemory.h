// RequestMemory: the pool that the requests' records, stored messages and
// answers, their WaitingList nodes and the reply records come from. A backlog of waiting requests
// and the replies that drain it are the task's largest memory; from the pool it goes back to the
// system as it drains, whatever the C runtime's heap would keep.
//
// Thread safety: the pool's; any thread.
#pragma once

#include <cstddef>

#include "common/BlockPool.h"

namespace kestrel {

TBlockPool& RequestMemory();

// Gives a record type its memory, and its nodes in the sorted lists, from
// RequestMemory.
struct TRequestMemoryRecord {
  static TBlockPool& RecordPool() { return RequestMemory(); }
  static void* operator new(std::size_t size) { return RequestMemory().Allocate(size); }
  static void operator delete(void* block, std::size_t size) { RequestMemory().Free(block, size); }
};

}  // namespace kestrel
