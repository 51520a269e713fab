#include "messaging/Q7SDK.h"

#include "platform/DynamicLibrary.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {
template <class Fn>
Fn Resolve(const char* function) {
  return reinterpret_cast<Fn>(ResolveQ7Function(kQ7SDKModule, function));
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

Q7Ptr<IConfigInterface> NewConfig() {
  return Q7Ptr<IConfigInterface>::Adopt(Resolve<Q7NewConfigFn>("NewConfig")());
}

Q7Ptr<IConnectionInterface> NewConnection(IConfigInterface* config) {
  return Q7Ptr<IConnectionInterface>::Adopt(Resolve<Q7NewConnectionFn>("NewConnection")(config));
}

Q7Ptr<IESBMessage> NewESBMessage(std::int32_t kind) {
  return Q7Ptr<IESBMessage>::Adopt(Resolve<Q7NewESBMessageFn>("NewESBMessage")(kind));
}

Q7Ptr<IR4Packer> NewPacker(std::int32_t version) {
  return Q7Ptr<IR4Packer>::Adopt(Resolve<Q7NewPackerFn>("NewPacker")(version));
}

Q7Ptr<IR4UnPacker> NewUnPacker(const void* data, std::int32_t length) {
  return Q7Ptr<IR4UnPacker>::Adopt(Resolve<Q7NewUnPackerFn>("NewUnPacker")(data, length));
}

}  // namespace kestrel
