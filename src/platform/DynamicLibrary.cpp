#include "platform/DynamicLibrary.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace kestrel::platform {

LibraryCalls& ActiveLibraryCalls() {
  static LibraryCalls calls = DefaultLibraryCalls();
  return calls;
}

LibraryHandle LoadLibrary(const std::string& module_name) {
  return ActiveLibraryCalls().load(module_name);
}

LibraryHandle GetModuleHandle(const std::string& module_name) {
  return ActiveLibraryCalls().find_loaded(module_name);
}

void* GetProcAddress(LibraryHandle library, const char* symbol) {
  if (library == nullptr) return nullptr;
  return ActiveLibraryCalls().symbol(library, symbol);
}

void FreeLibrary(LibraryHandle library) {
  if (library != nullptr) ActiveLibraryCalls().release(library);
}

std::string FolderOnPathHolding(const std::string& module_name) {
#ifdef _WIN32
  constexpr char kListSeparator = ';';
#else
  constexpr char kListSeparator = ':';
#endif
  const std::string path = GetEnvironmentVariable("PATH").value_or("");
  const std::string file = PlatformLibraryName(module_name);
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t end = std::min(path.find(kListSeparator, from), path.size());
    const std::string folder = path.substr(from, end - from);
    if (!folder.empty() && FileExists(JoinPath(folder, file))) return folder;
    from = end + 1;
  }
  return "";
}

}  // namespace kestrel::platform
