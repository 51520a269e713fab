#include "platform/Heap.h"

#include <malloc.h>
#include <windows.h>

namespace kestrel::platform {

void ReturnFreeHeapMemory() {
  _heapmin();  // the C runtime's own heap
  HeapCompact(GetProcessHeap(), 0);
}

}  // namespace kestrel::platform
