// A second process for the shared-memory test: maps the block named by its
// first argument and exits 0 when it starts with the text of the second.
#include <cstring>

#include "platform/SharedMemory.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  kestrel::platform::SharedMemory view;
  if (!view.OpenMapping(argv[1])) return 2;
  const char* p = static_cast<const char*>(view.MapView(2049));
  if (p == nullptr) return 3;
  return std::strcmp(p, argv[2]) == 0 ? 0 : 4;
}
