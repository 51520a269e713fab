// The binding to the messaging library "Q7SDK.dll": its five factory
// functions, resolved by name on every call until a look-up succeeds (the
// library is never unloaded, so the address is kept from then on), with
// results in reference-counted holders. The interfaces are declared in Q7SDKInterfaces.h.
//
// A missing library raises MessagingError "Q7SDK.dll找不到"; a missing
// function "Q7SDK.dll中找不到函数" followed by its name. The library throws
// nothing; a factory that makes no object raises MessagingError here, except
// NewUnPacker, whose empty result means bytes that are no packet. The
// library, once loaded, is never unloaded.
//
// Thread safety: every function may be called from any thread; a resolved
// address is kept in an atomic.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/MessagingError.h"
#include "messaging/Q7Ptr.h"
#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

inline constexpr const char* kQ7SDKModule = "Q7SDK.dll";

Q7Ptr<IConfigInterface> NewConfig();
Q7Ptr<IConnectionInterface> NewConnection(IConfigInterface* config);
Q7Ptr<IESBMessage> NewESBMessage(std::int32_t kind);
Q7Ptr<IR4Packer> NewPacker(std::int32_t version);
Q7Ptr<IR4UnPacker> NewUnPacker(const void* data, std::int32_t length);

// The value holder of one tag of a message; MessagingError when the library
// gives none.
Q7Ptr<ITagItem> TagOf(IESBMessage& message, std::int32_t tag);

// The library reports nothing but its results; these read them. A field
// that the library reads as 0 while its text is some other number or no
// number at all raises MessagingError naming the field.
std::int32_t FieldIntegerOf(IR4UnPacker& reader, const char* name);
double FieldFloatOf(IR4UnPacker& reader, const char* name);
// FinishPack; MessagingError when the packer gives no packet (a row short of
// the declared columns, a value before any column).
void FinishPacket(IR4Packer& packer);

// The address of `function` in `module` (loaded when it is not yet), with the
// two messages above built from the module's name.
void* ResolveQ7Function(const std::string& module, const char* function);

}  // namespace kestrel
