/*
 * Builds a complete one-row packet: both columns are declared first, then filled in that order,
 * then the packet is finished.
 */
#include "forward/PackError.h"

#include "messaging/Q7SDK.h"

namespace kestrel {

void PackError(IR4Packer& packer, std::int32_t code, const std::string& text) {
  packer.StartPack();
  packer.DeclareField("error_no", 'S', 255, 4);
  packer.DeclareField("error_info", 'S', 255, 4);
  packer.PutInteger(code);
  packer.PutText(text.c_str());
  FinishPacket(packer);
}

}  // namespace kestrel
