// A messaging library that lacks NewConnection: the stand-in's objects with
// four of the five factory functions.
#include "Objects.h"

#define Q7SDK_EXPORT extern "C" __attribute__((visibility("default")))

Q7SDK_EXPORT kestrel::IConfigInterface* KESTREL_Q7_CALL NewConfig() {
  return q7sdk::CreateConfig();
}

Q7SDK_EXPORT kestrel::IESBMessage* KESTREL_Q7_CALL NewESBMessage(std::int32_t kind) {
  return q7sdk::CreateMessage(kind);
}

Q7SDK_EXPORT kestrel::IR4Packer* KESTREL_Q7_CALL NewPacker(std::int32_t version) {
  return q7sdk::CreatePacker(version);
}

Q7SDK_EXPORT kestrel::IR4UnPacker* KESTREL_Q7_CALL NewUnPacker(const void* data,
                                                               std::int32_t length) {
  return q7sdk::CreateUnPacker(data, length);
}
