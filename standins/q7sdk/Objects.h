// The library's objects behind the factory functions. Each returns a new
// object holding one reference for the caller, or none when it cannot make
// one (an unknown kind or version, bytes that are no packet, no
// configuration, no memory). Nothing here throws: the objects report their
// failures through their results.
#pragma once

#include <cstdint>

#include "messaging/Q7SDKInterfaces.h"

namespace q7sdk {

kestrel::IConfigInterface* CreateConfig() noexcept;
kestrel::IConnectionInterface* CreateConnection(kestrel::IConfigInterface* config) noexcept;
kestrel::IESBMessage* CreateMessage(std::int32_t kind) noexcept;
kestrel::IR4Packer* CreatePacker(std::int32_t version) noexcept;
kestrel::IR4UnPacker* CreateUnPacker(const void* data, std::int32_t length) noexcept;

}  // namespace q7sdk
