// The process heap: handing memory that is free again back to the system,
// so that a backlog's peak does not stay resident (in a 32-bit host it would
// stay taken from the host's address space); and blocks of pages taken
// straight from the system, for memory that must leave the process as soon
// as it is free, whatever the heap keeps.
//
// Thread safety: callable from any thread; the allocator locks inside.
#pragma once

#include <cstddef>

namespace kestrel::platform {

// Gives the free pages of the C runtime's heap back to the system
// (malloc_trim on glibc; the heaps' decommit on Windows). Costs a walk of the
// heap: for after a backlog has drained, not for every request.
void ReturnFreeHeapMemory();

// The size of a page block, and its alignment: the address of any byte in a
// block, rounded down to kPageBlockSize, is the block's.
constexpr std::size_t kPageBlockSize = 64 * 1024;

// A block of kPageBlockSize committed, zero-filled bytes from the system
// (mmap; VirtualAlloc, whose granularity is this size), or nullptr when the
// system refuses. FreePageBlock gives it back at once.
void* AllocatePageBlock();
void FreePageBlock(void* block);

}  // namespace kestrel::platform
