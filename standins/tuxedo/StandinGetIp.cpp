// The stand-in for "vc_ssh_ext_lib.dll" (libvc_ssh_ext_lib.so): get_ip gives
// a fixed address per family and fills both buffers to their full size, so
// that a caller with smaller buffers is caught by the address sanitizer.
#include <cstring>
#include <type_traits>

#include "tuxedo/TuxedoApi.h"

extern "C" {

int get_ip(int family, char* address, char* reserved) {
  const char* text = family == 4   ? "127.0.0.1"
                     : family == 6 ? "fe80:0000:0000:0000:0202:b3ff:fe1e:8329"
                                   : nullptr;
  if (text == nullptr) return -1;
  std::memset(address, 0, kestrel::kGetIpBufferSize);
  std::memcpy(address, text, std::strlen(text));
  std::memset(reserved, 'r', kestrel::kGetIpBufferSize - 1);
  reserved[kestrel::kGetIpBufferSize - 1] = '\0';
  return 0;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&get_ip), kestrel::GetIpFn>);
