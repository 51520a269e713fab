#include "platform/DynamicLibrary.h"

#include <algorithm>

#include "platform/SystemApi_win32.h"

namespace kestrel::platform {
namespace {
// A plain buffer: with the static runtime, a thread_local object with a
// destructor in a DLL is destroyed after its storage was freed when the
// thread ends, which corrupts the heap.
thread_local char t_last_error[512];

void RememberError() {
  const std::string text = SystemErrorText(GetLastError());
  const std::size_t length = std::min(text.size(), sizeof t_last_error - 1);
  text.copy(t_last_error, length);
  t_last_error[length] = '\0';
}
}  // namespace

std::string PlatformLibraryName(const std::string& module_name) { return module_name; }

LibraryHandle LoadLibrary(const std::string& module_name) {
  HMODULE h = LoadLibraryW(WideFromGbk(module_name).c_str());
  if (h == nullptr) RememberError();
  return reinterpret_cast<LibraryHandle>(h);
}

LibraryHandle GetModuleHandle(const std::string& module_name) {
  HMODULE h = nullptr;
  // Without the unchanged-refcount flag: the reference is the caller's.
  if (!GetModuleHandleExW(0, WideFromGbk(module_name).c_str(), &h)) {
    RememberError();
    return nullptr;
  }
  return reinterpret_cast<LibraryHandle>(h);
}

void* GetProcAddress(LibraryHandle library, const char* symbol) {
  if (library == nullptr) return nullptr;
  FARPROC p = ::GetProcAddress(reinterpret_cast<HMODULE>(library), symbol);
  if (p == nullptr) RememberError();
  return reinterpret_cast<void*>(p);
}

void FreeLibrary(LibraryHandle library) {
  if (library != nullptr) ::FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string LastLibraryError() { return t_last_error; }

}  // namespace kestrel::platform
