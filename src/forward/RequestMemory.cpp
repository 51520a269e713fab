#include "forward/RequestMemory.h"

namespace kestrel {
namespace {

// The address sanitizer sees a request used after its release only in the
// heap it watches; the pool itself is tested on its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

}  // namespace

TBlockPool& RequestMemory() {
  // Destroyed at the library's unload, after the controller has released
  // every request.
  static TBlockPool pool(kHeapOnly);
  return pool;
}

}  // namespace kestrel
