/*
 * Asks a library loaded for the call to supply the machine's address, turning each failed step
 * into a TTuxedoError.
 */
#include "tuxedo/LocalAddress.h"

#include <cstring>

#include "platform/DynamicLibrary.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoApi.h"

namespace kestrel {

std::string GetComputerLocalIP() {
  const int family = platform::GetEnvironmentVariable("w92_ip6").value_or("") == "1" ? 6 : 4;
  const platform::LoadedLibrary library(platform::LoadLibrary("vc_ssh_ext_lib.dll"));
  if (!library) throw TTuxedoError(GBK("vc_ssh_ext_lib.dll找不到"));
  const auto get_ip = reinterpret_cast<GetIpFn>(library.Symbol("get_ip"));
  if (get_ip == nullptr) throw TTuxedoError(GBK("vc_ssh_ext_lib.dll中找不到函数get_ip"));

  // Zero-filled, so a successful call that writes nothing yields an empty string.
  char address[kGetIpBufferSize] = {};
  char reserved[kGetIpBufferSize] = {};
  const int result = get_ip(family, address, reserved);
  if (result != 0) throw TTuxedoError(GBK("get_ip返回") + std::to_string(result));
  // strnlen stops at 257 bytes, so an address without a terminating zero is not read past the
  // buffer.
  return std::string(address, strnlen(address, sizeof(address)));
}

}  // namespace kestrel
