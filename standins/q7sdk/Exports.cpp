// The five factory functions, the only symbols the library exports. Each
// returns a new object with one reference for the caller; a failure raises
// std::runtime_error (the library is C++ on both sides of the call).
#include "Objects.h"

#define Q7SDK_EXPORT extern "C" __attribute__((visibility("default")))

Q7SDK_EXPORT kestrel::IConfigInterface* NewConfig() { return q7sdk::CreateConfig(); }

Q7SDK_EXPORT kestrel::IConnectionInterface* NewConnection(kestrel::IConfigInterface* config) {
  return q7sdk::CreateConnection(config);
}

Q7SDK_EXPORT kestrel::IESBMessage* NewESBMessage(std::int32_t kind) {
  return q7sdk::CreateMessage(kind);
}

Q7SDK_EXPORT kestrel::IR4Packer* NewPacker(std::int32_t version) {
  return q7sdk::CreatePacker(version);
}

Q7SDK_EXPORT kestrel::IR4UnPacker* NewUnPacker(const void* data, std::int32_t length) {
  return q7sdk::CreateUnPacker(data, length);
}
