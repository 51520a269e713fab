// The error answer: one row with the error number and the error text, the
// shape the AR server expects for every refused or failed request (intake for
// an unsupported function, the reply matcher for an error reply).
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

// Packs the error answer into `packer`: error_no and error_info declared as
// 'S', 255, 4, then `code` and `text` (GBK); the packet is finished. Errors of
// the packer pass to the caller.
void PackError(IR4Packer& packer, std::int32_t code, const std::string& text);

}  // namespace kestrel
