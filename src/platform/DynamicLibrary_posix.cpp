#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <cctype>

namespace kestrel::platform {
namespace {
thread_local std::string t_last_error;

bool EndsWithDll(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  // The cast matters for bytes above 127: where char is signed they are negative, which tolower
  // does not accept.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

void RememberError() {
  // dlerror forgets its message once read, so the text is kept here for repeated queries.
  const char* e = dlerror();
  t_last_error = e ? e : "";
}
}  // namespace

std::string PlatformLibraryName(const std::string& module_name) {
  if (!EndsWithDll(module_name)) return module_name;
  const auto slash = module_name.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "" : module_name.substr(0, slash + 1);
  // "bin/Core.DLL" has 12 characters; less 4 for "bin/" and 4 for the extension, "Core" remains
  // and the result is "bin/libCore.so".
  const std::string base = module_name.substr(dir.size(), module_name.size() - dir.size() - 4);
  return dir + "lib" + base + ".so";
}

namespace {
LibraryHandle PosixLoad(const std::string& module_name) {
  void* h = dlopen(PlatformLibraryName(module_name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) RememberError();
  return h;
}

LibraryHandle PosixFindLoaded(const std::string& module_name) {
  void* h = dlopen(PlatformLibraryName(module_name).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
  if (h == nullptr) RememberError();
  return h;
}

void* PosixSymbol(LibraryHandle library, const char* symbol) {
  dlerror();
  void* p = dlsym(library, symbol);
  if (p == nullptr) RememberError();
  return p;
}

void PosixRelease(LibraryHandle library) { dlclose(library); }

constexpr LibraryCalls kDefaultCalls{PosixLoad, PosixFindLoaded, PosixSymbol, PosixRelease};
}  // namespace

const LibraryCalls& DefaultLibraryCalls() { return kDefaultCalls; }

std::string LastLibraryError() { return t_last_error; }

void SetSystemLibraryDirsForTesting(std::vector<std::string>) {}

}  // namespace kestrel::platform
