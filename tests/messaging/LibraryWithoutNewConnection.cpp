// A messaging library that lacks NewConnection: the stand-in's objects with
// four of the five factory functions.
#include "Objects.h"

#define Q7SDK_EXPORT extern "C" __attribute__((visibility("default")))

Q7SDK_EXPORT kestrel::IConfigInterface* NewConfig() { return q7sdk::CreateConfig(); }

Q7SDK_EXPORT kestrel::IESBMessage* NewESBMessage(std::int32_t kind) {
  return q7sdk::CreateMessage(kind);
}

Q7SDK_EXPORT kestrel::IR4Packer* NewPacker(std::int32_t version) {
  return q7sdk::CreatePacker(version);
}

Q7SDK_EXPORT kestrel::IR4UnPacker* NewUnPacker(const void* data, std::int32_t length) {
  return q7sdk::CreateUnPacker(data, length);
}
