/*
 * Trims the heap with malloc_trim and maps size-aligned blocks that munmap gives back at once.
 */
#include "platform/Heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace kestrel::platform {

void ReturnFreeHeapMemory() { malloc_trim(0); }

void* AllocatePageBlock() {
  // Twice the size, then the ends cut off, for the alignment mmap does not give.
  const std::size_t span = 2 * kPageBlockSize;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  // For a start of 0x11000 this gives 0x20000: 0xF000 bytes are cut in front and 0x1000 behind,
  // leaving exactly the 0x10000 bytes that FreePageBlock unmaps.
  const std::uintptr_t aligned = (start + kPageBlockSize - 1) & ~(kPageBlockSize - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + kPageBlockSize;
  if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
  return reinterpret_cast<void*>(aligned);
}

void FreePageBlock(void* block) {
  if (block != nullptr) munmap(block, kPageBlockSize);
}

}  // namespace kestrel::platform
