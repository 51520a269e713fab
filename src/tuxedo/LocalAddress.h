// The machine's local address as the Tuxedo client name carries it, from the
// closed library "vc_ssh_ext_lib.dll".
//
// Thread safety: may be called from any thread.
#pragma once

#include <string>

namespace kestrel {

// The address of family 6 when the environment variable "w92_ip6" is "1",
// else of family 4. Throws TTuxedoError when the library or its get_ip
// cannot be used or get_ip fails.
std::string GetComputerLocalIP();

}  // namespace kestrel
