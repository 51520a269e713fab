// TBlockPool: memory for small blocks that come and go in large numbers (the
// requests that wait for their answers), carved from page blocks taken
// straight from the system and given back the moment a page block's last
// block is freed. The C runtime's heap keeps much of what a backlog freed:
// glibc keeps a block freed on another thread in the arena of the thread
// that took it, and Wine's heap gives back only whole segments and the free
// end of one, so a drained backlog stayed resident; through the pool it
// leaves the process as it drains.
//
// Blocks are grouped by size in steps of kGranule bytes up to kLargestBlock;
// a larger one comes from the heap. A freed block is taken again by the next
// block of its size, so that a few blocks that live long (a request whose
// reply never comes) pin no more than the heap would. One empty page block of
// each size is kept for the next blocks, so that a light load does not take
// and give back a page block for every request.
//
// Thread safety: Allocate and Free from any thread; each size has its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

class TBlockPool {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kLargestBlock = 1024;

  // `heap_only`: every block from the heap, none pooled (for a build whose
  // sanitizer watches only the heap).
  explicit TBlockPool(bool heap_only = false) : heap_only_(heap_only) {}
  // Gives back the empty page blocks kept. REQUIRES: every block freed.
  ~TBlockPool();
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // At least `size` bytes, aligned to kGranule; raises std::bad_alloc when
  // the system has no page block to give.
  void* Allocate(std::size_t size);
  // REQUIRES: `block` came from Allocate with the same `size`, or is null.
  void Free(void* block, std::size_t size) noexcept;

  // Page blocks taken from the system and not yet given back.
  std::size_t PageBlocks() const;
  bool HeapOnly() const { return heap_only_; }

  // A page block's header, before its blocks (BlockPool.cpp).
  struct Slab;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct SizeClass {
    mutable Mutex mutex;
    Slab* with_room GUARDED_BY(mutex) = nullptr;  // page blocks with a block to give
    Slab* spare GUARDED_BY(mutex) = nullptr;      // an empty one, kept
    std::size_t page_blocks GUARDED_BY(mutex) = 0;
  };

  static void Link(SizeClass& size_class, Slab* slab) EXCLUSIVE_LOCKS_REQUIRED(size_class.mutex);
  static void Unlink(SizeClass& size_class, Slab* slab) EXCLUSIVE_LOCKS_REQUIRED(size_class.mutex);

  const bool heap_only_;
  std::array<SizeClass, kLargestBlock / kGranule> classes_;
};

// A standard allocator over one pool, for the containers of pooled records.
template <class T, TBlockPool& (*Pool)()>
struct TPoolAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = TPoolAllocator<U, Pool>;
  };

  TPoolAllocator() = default;
  template <class U>
  TPoolAllocator(const TPoolAllocator<U, Pool>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(Pool().Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { Pool().Free(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const TPoolAllocator<U, Pool>&) const noexcept {
    return true;
  }
};

}  // namespace kestrel
