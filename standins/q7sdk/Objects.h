// The library's objects behind the factory functions. Each returns a new
// object holding one reference for the caller, or raises std::runtime_error
// (ProtocolError, derived from it, for bad bytes). Every failure of the
// library is a std::runtime_error, so that a caller catches one type.
#pragma once

#include <cstdint>

#include "messaging/Q7SDKInterfaces.h"

namespace q7sdk {

kestrel::IConfigInterface* CreateConfig();
kestrel::IConnectionInterface* CreateConnection(kestrel::IConfigInterface* config);
kestrel::IESBMessage* CreateMessage(std::int32_t kind);
kestrel::IR4Packer* CreatePacker(std::int32_t version);
kestrel::IR4UnPacker* CreateUnPacker(const void* data, std::int32_t length);

}  // namespace q7sdk
