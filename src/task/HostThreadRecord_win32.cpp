#include "task/HostThreadRecord.h"

#include <windows.h>

// The threads library's callback for a thread's end (it runs the thread's key
// destructors and closes the record's handles).
extern "C" PIMAGE_TLS_CALLBACK __xl_f;
extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module

namespace kestrel {

void ReleaseHostThreadRecord() noexcept {
  if (__xl_f != nullptr) {
    __xl_f(reinterpret_cast<HINSTANCE>(&__ImageBase), DLL_THREAD_DETACH, nullptr);
  }
}

}  // namespace kestrel
