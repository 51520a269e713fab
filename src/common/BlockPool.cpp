/*
 * Serves small blocks from page blocks that each hold one block size behind a header. Allocate
 * uses the head of its size's list, reusing a freed block before carving a new one, and unlists a
 * page block once it is full. Free finds the header from the block's address, relists a page block
 * that was full, and keeps or returns one that became empty. A size's mutex guards its list, its
 * spare and its page blocks' headers.
 */
#include "common/BlockPool.h"

#include <new>

#include "platform/Heap.h"

namespace kestrel {

// At the start of its page block; the blocks follow.
struct TBlockPool::Slab {
  Slab* prev = nullptr;  // in its size's list of page blocks with room
  Slab* next = nullptr;
  FreeBlock* free = nullptr;  // freed blocks, taken again first
  std::uint32_t live = 0;     // blocks handed out
  std::uint32_t carved = 0;   // blocks taken from the unused end so far
  std::uint32_t size_index = 0;
  bool listed = false;  // in its size's list of page blocks with room
};

namespace {

// Rounded up to a whole granule so that the blocks behind the header stay aligned: 40 bytes would
// become 48.
constexpr std::size_t kHeaderSize = (sizeof(TBlockPool::Slab) + TBlockPool::kGranule - 1) /
                                    TBlockPool::kGranule * TBlockPool::kGranule;

constexpr std::size_t BlockSize(std::size_t size_index) {
  return (size_index + 1) * TBlockPool::kGranule;
}

constexpr std::uint32_t Capacity(std::size_t size_index) {
  return static_cast<std::uint32_t>((platform::kPageBlockSize - kHeaderSize) /
                                    BlockSize(size_index));
}

}  // namespace

TBlockPool::~TBlockPool() {
  for (SizeClass& size_class : classes_) {
    MutexLock lock(size_class.mutex);
    platform::FreePageBlock(size_class.spare);
    size_class.spare = nullptr;
  }
}

void TBlockPool::Link(SizeClass& size_class, Slab* slab) {
  slab->prev = nullptr;
  slab->next = size_class.with_room;
  if (slab->next != nullptr) slab->next->prev = slab;
  size_class.with_room = slab;
  slab->listed = true;
}

void TBlockPool::Unlink(SizeClass& size_class, Slab* slab) {
  if (slab->prev != nullptr) {
    slab->prev->next = slab->next;
  } else {
    size_class.with_room = slab->next;
  }
  if (slab->next != nullptr) slab->next->prev = slab->prev;
  slab->prev = slab->next = nullptr;
  slab->listed = false;
}

void* TBlockPool::Allocate(std::size_t size) {
  if (size > kLargestBlock || heap_only_) return ::operator new(size);
  // Sizes 1 to 16 give index 0, 17 gives 1 (32-byte blocks) and 1024 gives 63, the last. Zero is
  // split off because size - 1 would wrap.
  const std::size_t index = size == 0 ? 0 : (size - 1) / kGranule;
  SizeClass& size_class = classes_[index];
  MutexLock lock(size_class.mutex);
  Slab* slab = size_class.with_room;
  if (slab == nullptr) {
    if (size_class.spare != nullptr) {
      slab = size_class.spare;
      size_class.spare = nullptr;
    } else {
      void* pages = platform::AllocatePageBlock();
      if (pages == nullptr) throw std::bad_alloc();
      slab = new (pages) Slab;
      slab->size_index = static_cast<std::uint32_t>(index);
      ++size_class.page_blocks;
    }
    Link(size_class, slab);
  }
  void* block = nullptr;
  if (slab->free != nullptr) {
    block = slab->free;
    slab->free = slab->free->next;
  } else {
    block = reinterpret_cast<char*>(slab) + kHeaderSize + slab->carved * BlockSize(index);
    ++slab->carved;
  }
  ++slab->live;
  // A full page block leaves the list, so the head always has a block to give and Allocate never
  // searches.
  if (slab->free == nullptr && slab->carved == Capacity(index)) Unlink(size_class, slab);
  return block;
}

void TBlockPool::Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size > kLargestBlock || heap_only_) {
    ::operator delete(block);
    return;
  }
  // Clearing the low address bits yields the header, which relies on page blocks being aligned to
  // kPageBlockSize, a power of two.
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) &
                                       ~(platform::kPageBlockSize - 1));
  SizeClass& size_class = classes_[slab->size_index];
  void* given_back = nullptr;
  {
    MutexLock lock(size_class.mutex);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = slab->free;
    slab->free = freed;
    if (--slab->live > 0) {
      if (!slab->listed) Link(size_class, slab);
      return;
    }
    if (slab->listed) Unlink(size_class, slab);
    // With nothing live, the freed blocks are forgotten and carving restarts, so a spare serves
    // like a new page block.
    slab->free = nullptr;
    slab->carved = 0;
    if (size_class.spare == nullptr) {
      size_class.spare = slab;
      return;
    }
    --size_class.page_blocks;
    given_back = slab;
  }
  // Done after the lock is released: the page block is on no list and is not the spare, so no
  // other thread can reach it.
  platform::FreePageBlock(given_back);
}

std::size_t TBlockPool::PageBlocks() const {
  std::size_t blocks = 0;
  for (const SizeClass& size_class : classes_) {
    MutexLock lock(size_class.mutex);
    blocks += size_class.page_blocks;
  }
  return blocks;
}

}  // namespace kestrel
