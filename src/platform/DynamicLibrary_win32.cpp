#include "platform/DynamicLibrary.h"

#include <algorithm>

#include "platform/FileSystem.h"
#include "platform/Mutex.h"
#include "platform/Process.h"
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
Mutex& TestDirsLock() {
  static Mutex* const lock = new Mutex;
  return *lock;
}

std::vector<std::string>& TestSystemDirs() {
  static auto* const dirs = new std::vector<std::string>;
  return *dirs;
}

bool HasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// The file a bare name stands for beside the host executable or in a test's
// stand-in for the system folder; "" when it is in neither.
std::string FileBesideHostOrInTestDirs(const std::string& module_name) {
  const std::string beside = JoinPath(HostExecutableDir(), module_name);
  if (FileExists(beside)) return beside;
  MutexLock lock(TestDirsLock());
  for (const std::string& dir : TestSystemDirs()) {
    const std::string file = JoinPath(dir, module_name);
    if (FileExists(file)) return file;
  }
  return "";
}

HMODULE LoadFile(const std::string& path) {
  // The full path, which the flag below needs; its imports come from its own
  // folder and the system folder.
  const std::wstring wide = WideFromGbk(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return nullptr;
  full.resize(length);
  return LoadLibraryExW(full.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

std::string PlatformLibraryName(const std::string& module_name) { return module_name; }

namespace {
LibraryHandle Win32Load(const std::string& module_name) {
  HMODULE h = nullptr;
  if (HasFolder(module_name)) {
    h = LoadFile(module_name);
  } else if (const std::string file = FileBesideHostOrInTestDirs(module_name); !file.empty()) {
    h = LoadFile(file);
  } else {
    // The executable's own folder, for when a test moved the host's folder.
    h = LoadLibraryExW(WideFromGbk(module_name).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  if (h == nullptr) RememberError();
  return reinterpret_cast<LibraryHandle>(h);
}

LibraryHandle Win32FindLoaded(const std::string& module_name) {
  HMODULE h = nullptr;
  // Without the unchanged-refcount flag: the reference is the caller's.
  if (!GetModuleHandleExW(0, WideFromGbk(module_name).c_str(), &h)) {
    RememberError();
    return nullptr;
  }
  return reinterpret_cast<LibraryHandle>(h);
}

void* Win32Symbol(LibraryHandle library, const char* symbol) {
  FARPROC p = ::GetProcAddress(reinterpret_cast<HMODULE>(library), symbol);
  if (p == nullptr) RememberError();
  return reinterpret_cast<void*>(p);
}

void Win32Release(LibraryHandle library) { ::FreeLibrary(reinterpret_cast<HMODULE>(library)); }

constexpr LibraryCalls kDefaultCalls{Win32Load, Win32FindLoaded, Win32Symbol, Win32Release};

}  // namespace

const LibraryCalls& DefaultLibraryCalls() { return kDefaultCalls; }

std::string LastLibraryError() { return t_last_error; }

void SetSystemLibraryDirsForTesting(std::vector<std::string> dirs) {
  MutexLock lock(TestDirsLock());
  TestSystemDirs() = std::move(dirs);
}

}  // namespace kestrel::platform
