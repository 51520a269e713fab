// The error answer: one row with the error number and the error text, the
// shape the AR server expects for every refused or failed request (intake for
// an unsupported function, the reply matcher for an error reply).
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

// The error numbers of the task's own error answers (an error reply of the
// batch-order client is answered with the client's code instead):
// 3  the request is refused at intake: its function is not supported
//    ("功能号%d不支持"), or its sender id does not fit WBZDYXH;
// 4  the request could not be forwarded to the batch-order client; the text
//    says why ("请求未能转发:" + the reason: a body that is missing or cannot
//    be read, no request rows, a mapping that failed, the request file's own
//    error message, a sender id that is already waiting).
inline constexpr std::int32_t kRefusedErrorNo = 3;
inline constexpr std::int32_t kNotForwardedErrorNo = 4;

// Packs the error answer into `packer`: error_no and error_info declared as
// 'S', 255, 4, then `code` and `text` (GBK); the packet is finished. Errors of
// the packer pass to the caller.
void PackError(IR4Packer& packer, std::int32_t code, const std::string& text);

}  // namespace kestrel
