#include "platform/Heap.h"

#include <malloc.h>

namespace kestrel::platform {

void ReturnFreeHeapMemory() { malloc_trim(0); }

}  // namespace kestrel::platform
