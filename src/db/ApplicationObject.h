// The library's application object: the host's application object, adopted
// when the task is initialised. The connection string is asked of its main
// window. An opaque pointer; 0 until the host hands one over.
//
// Thread safety: any thread may set and read it.
#pragma once

namespace kestrel {

void SetApplicationObject(void* application);
void* ApplicationObject();

}  // namespace kestrel
