#include "tuxedo/Tuxedo.h"

#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"

namespace kestrel {
namespace {

constexpr const char* kClientLibrary = "wtuxws32.dll";
constexpr const char* kContextLibrary = "libwsc.dll";

struct TuxedoBinding {
  platform::LoadedLibrary client;
  platform::LoadedLibrary context;
  TTuxedoEntryPoints entries;
  std::string load_error;
  std::string client_on_path_only;
};

// Never destroyed: the client stays loaded until the process ends, so that
// objects freed at exit (the pool's) can still close their contexts.
TuxedoBinding& Binding() {
  static TuxedoBinding* const binding = new TuxedoBinding;
  return *binding;
}

platform::LoadedLibrary TakeOrLoad(const std::string& module_name) {
  platform::LoadedLibrary library(platform::GetModuleHandle(module_name));
  if (!library) library = platform::LoadedLibrary(platform::LoadLibrary(module_name));
  return library;
}

bool ClientLiesInHostDir() {
  return platform::FileExists(platform::JoinPath(platform::HostExecutableDir(),
                                                 platform::PlatformLibraryName(kClientLibrary)));
}

template <class Fn>
void Resolve(const platform::LoadedLibrary& library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(library.Symbol(name));
}

// Everything is resolved into a fresh binding that replaces the current one
// only when the sequence completes, so a failure leaves every entry point unset.
TuxedoBinding RunLoadSequence() {
  TuxedoBinding loaded;
  loaded.client = TakeOrLoad(kClientLibrary);
  if (!loaded.client) {
    loaded.client_on_path_only = platform::FolderOnPathHolding(kClientLibrary);
    return loaded;
  }

  const bool in_host_dir = ClientLiesInHostDir();
  if (in_host_dir) {
    loaded.context = TakeOrLoad(kClientLibrary);
    if (!loaded.context) throw TTuxedoError(GBK("请安装Tuxedo客户端程序！"));
  } else {
    loaded.context = TakeOrLoad(kContextLibrary);
  }

  ForEachEntryPoint(loaded.entries, [&](const char* name, TTuxedoGroup group, auto& slot) {
    switch (group) {
      case TTuxedoGroup::Client:
        Resolve(loaded.client, name, slot);
        break;
      case TTuxedoGroup::Context:
        if (loaded.context) Resolve(loaded.context, name, slot);
        break;
      case TTuxedoGroup::Extended:
        if (in_host_dir) Resolve(loaded.client, name, slot);
        break;
    }
  });
  return loaded;
}

void Reload() {
  TuxedoBinding& binding = Binding();
  binding = TuxedoBinding();  // lets go of the libraries before looking again
  binding = RunLoadSequence();
}

}  // namespace

void InitTuxedoBinding() noexcept {
  // Once, under the guard of local statics (no lock left behind at an unload).
  [[maybe_unused]] static const bool loaded = [] {
    try {
      Reload();
    } catch (const std::exception& e) {
      Binding().load_error = e.what();
    }
    return true;
  }();
}

void ReloadTuxedoBindingForTesting() { Reload(); }

const TTuxedoEntryPoints& TuxedoEntryPoints() { return Binding().entries; }

bool TuxedoClientLoaded() { return static_cast<bool>(Binding().client); }

const std::string& TuxedoLoadError() { return Binding().load_error; }

const std::string& TuxedoClientOnPathOnly() { return Binding().client_on_path_only; }

}  // namespace kestrel
