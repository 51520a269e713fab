// The process heap: handing memory that is free again back to the system,
// so that a backlog's peak does not stay resident (in a 32-bit host it would
// stay taken from the host's address space).
//
// Thread safety: callable from any thread; the allocator locks inside.
#pragma once

namespace kestrel::platform {

// Gives the free pages of the C runtime's heap back to the system
// (malloc_trim on glibc; the heaps' decommit on Windows). Costs a walk of the
// heap: for after a backlog has drained, not for every request.
void ReturnFreeHeapMemory();

}  // namespace kestrel::platform
