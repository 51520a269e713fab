#include "platform/Heap.h"

#include <malloc.h>
#include <windows.h>

namespace kestrel::platform {

void ReturnFreeHeapMemory() {
  _heapmin();  // the C runtime's own heap
  HeapCompact(GetProcessHeap(), 0);
}

void* AllocatePageBlock() {
  // Reservations start on the allocation granularity, 64 KB on every
  // Windows: the block is aligned to its size.
  return VirtualAlloc(nullptr, kPageBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePageBlock(void* block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace kestrel::platform
