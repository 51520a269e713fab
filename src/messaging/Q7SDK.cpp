/*
 * Turns the messaging library's bare results into owning holders or exceptions. A factory wrapper
 * gets its export's address from Resolve, which reads a kept atomic or falls back on
 * ResolveQ7Function, then calls it and puts the raw pointer into a Q7Ptr that owns the reference.
 * The field readers send a result of 0 through CheckZero, because the number alone does not tell a
 * real zero from text that could not be read.
 */
#include "messaging/Q7SDK.h"

#include <atomic>
#include <charconv>
#include <string_view>

#include "platform/DynamicLibrary.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {
// Resolved on every call until it succeeds, then kept: the library is never
// unloaded, so the address stays what a new look-up would give, and the
// look-up (a loader lock and a search by name) is no longer paid per packet.
template <class Fn>
Fn Resolve(std::atomic<void*>& kept, const char* function) {
  // Threads that find null here at the same time each look the address up and store the same
  // value, so no lock is needed. A failed look-up throws before the store, which leaves the slot
  // null for the next call to try again.
  void* address = kept.load(std::memory_order_acquire);
  if (address == nullptr) {
    address = ResolveQ7Function(kQ7SDKModule, function);
    kept.store(address, std::memory_order_release);
  }
  return reinterpret_cast<Fn>(address);
}

std::atomic<void*> g_new_config{nullptr};
std::atomic<void*> g_new_connection{nullptr};
std::atomic<void*> g_new_message{nullptr};
std::atomic<void*> g_new_packer{nullptr};
std::atomic<void*> g_new_unpacker{nullptr};

// Blank, or a number that is zero.
bool IsBlankOrZero(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  if (text.empty()) return true;
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  // Starts nonzero so that only a parsed zero can match. from_chars accepts no leading plus, hence
  // the strip above, and the end check refuses trailing text: "0.00" and "+0" count as zero, "0x"
  // and a lone "+" do not.
  double value = 1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value == 0;
}

void CheckZero(IR4UnPacker& reader, const char* name, const char* kind) {
  const char* text = reader.FieldText(name);
  // A null text passes, as a blank one does.
  if (text != nullptr && !IsBlankOrZero(text)) {
    throw MessagingError(std::string("field '") + name + "': '" + text + "' is not " + kind);
  }
}

// The library's object, or MessagingError when it made none.
template <class Interface>
Q7Ptr<Interface> Made(Interface* object, const char* function) {
  if (object == nullptr) {
    throw MessagingError(std::string(kQ7SDKModule) + ": " + function + " returned no object");
  }
  return Q7Ptr<Interface>::Adopt(object);
}
}  // namespace

void* ResolveQ7Function(const std::string& module, const char* function) {
  platform::LibraryHandle library = platform::GetModuleHandle(module);
  if (library != nullptr) {
    // Give back the reference the look-up took: the first load's reference,
    // never released, keeps the library loaded.
    platform::FreeLibrary(library);
  } else {
    library = platform::LoadLibrary(module);
    if (library == nullptr) throw MessagingError(module + GBK("找不到"));
  }
  void* address = platform::GetProcAddress(library, function);
  if (address == nullptr) throw MessagingError(module + GBK("中找不到函数") + function);
  return address;
}

Q7Ptr<ITagItem> TagOf(IESBMessage& message, std::int32_t tag) {
  ITagItem* item = message.Item(tag);
  if (item == nullptr) {
    throw MessagingError(std::string(kQ7SDKModule) + ": no item for tag " + std::to_string(tag));
  }
  return Q7Ptr<ITagItem>::Adopt(item);
}

std::int32_t FieldIntegerOf(IR4UnPacker& reader, const char* name) {
  const std::int32_t value = reader.FieldInteger(name);
  // Only a 0 costs the second read: "12" returns at once, "0" passes the check, and "abc" read as
  // 0 throws.
  if (value == 0) CheckZero(reader, name, "an integer");
  return value;
}

double FieldFloatOf(IR4UnPacker& reader, const char* name) {
  const double value = reader.FieldFloat(name);
  if (value == 0) CheckZero(reader, name, "a number");
  return value;
}

void FinishPacket(IR4Packer& packer) {
  packer.FinishPack();
  // FinishPack returns nothing, so absent data is the sign that it failed.
  if (packer.PackedData() == nullptr) {
    throw MessagingError("the packet could not be finished: a row is short of its columns");
  }
}

Q7Ptr<IConfigInterface> NewConfig() {
  return Made(Resolve<Q7NewConfigFn>(g_new_config, "NewConfig")(), "NewConfig");
}

Q7Ptr<IConnectionInterface> NewConnection(IConfigInterface* config) {
  return Made(Resolve<Q7NewConnectionFn>(g_new_connection, "NewConnection")(config),
              "NewConnection");
}

Q7Ptr<IESBMessage> NewESBMessage(std::int32_t kind) {
  return Made(Resolve<Q7NewESBMessageFn>(g_new_message, "NewESBMessage")(kind), "NewESBMessage");
}

Q7Ptr<IR4Packer> NewPacker(std::int32_t version) {
  return Made(Resolve<Q7NewPackerFn>(g_new_packer, "NewPacker")(version), "NewPacker");
}

Q7Ptr<IR4UnPacker> NewUnPacker(const void* data, std::int32_t length) {
  // Bypasses Made, so a null from the library becomes an empty holder that the caller must test
  // before use.
  return Q7Ptr<IR4UnPacker>::Adopt(
      Resolve<Q7NewUnPackerFn>(g_new_unpacker, "NewUnPacker")(data, length));
}

}  // namespace kestrel
