// The five factory functions, the only symbols the library exports. Each
// returns a new object with one reference for the caller, or none; nothing
// is thrown across the library's boundary. On 32-bit Windows they are
// __stdcall, exported undecorated by Q7SDK.def.
#include "Objects.h"

#ifdef _WIN32
#define Q7SDK_EXPORT extern "C"
#else
#define Q7SDK_EXPORT extern "C" __attribute__((visibility("default")))
#endif

Q7SDK_EXPORT kestrel::IConfigInterface* KESTREL_Q7_CALL NewConfig() noexcept {
  return q7sdk::CreateConfig();
}

Q7SDK_EXPORT kestrel::IConnectionInterface* KESTREL_Q7_CALL
NewConnection(kestrel::IConfigInterface* config) noexcept {
  return q7sdk::CreateConnection(config);
}

Q7SDK_EXPORT kestrel::IESBMessage* KESTREL_Q7_CALL NewESBMessage(std::int32_t kind) noexcept {
  return q7sdk::CreateMessage(kind);
}

Q7SDK_EXPORT kestrel::IR4Packer* KESTREL_Q7_CALL NewPacker(std::int32_t version) noexcept {
  return q7sdk::CreatePacker(version);
}

Q7SDK_EXPORT kestrel::IR4UnPacker* KESTREL_Q7_CALL NewUnPacker(const void* data,
                                                               std::int32_t length) noexcept {
  return q7sdk::CreateUnPacker(data, length);
}
