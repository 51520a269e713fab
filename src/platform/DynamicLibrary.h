// Dynamic libraries, shaped like LoadLibrary / GetModuleHandle /
// GetProcAddress. A module named "X.dll" is looked up as "libX.so" on the
// library path (a directory part is kept: "/d/X.dll" -> "/d/libX.so"); the
// system's messages keep the Windows name.
//
// Where a library given by its bare name is looked for: on Windows in the
// host executable's folder and then the system folder only, never the
// working directory or PATH (a library planted there would run inside the
// host); on POSIX where the loader's configuration says (the caller's run
// path, LD_LIBRARY_PATH, the loader's cache and the system's folders). A
// name with a folder is that file; its own imports come from its folder and
// the system folder.
//
// Thread safety: every function may be called from any thread. Every call
// to the system's loader goes through ActiveLibraryCalls(), a table that tests
// may change (a load that fails, a function missing) while no other thread
// loads, and must restore with LibraryCallsOverride.
#pragma once

#include <string>
#include <vector>

namespace kestrel::platform {

using LibraryHandle = void*;

std::string PlatformLibraryName(const std::string& module_name);

struct LibraryCalls {
  // The system's loading by the module's name, with this platform's search
  // (below): nullptr when it fails, the reason kept for LastLibraryError.
  LibraryHandle (*load)(const std::string& module_name);
  // The handle of an already loaded module with a reference taken; nullptr
  // when it is not loaded.
  LibraryHandle (*find_loaded)(const std::string& module_name);
  // nullptr when the library exports no such symbol.
  void* (*symbol)(LibraryHandle library, const char* name);
  // Gives back one reference; REQUIRES: library is not nullptr.
  void (*release)(LibraryHandle library);
};

LibraryCalls& ActiveLibraryCalls();
const LibraryCalls& DefaultLibraryCalls();

// Restores the table when it goes out of scope.
class LibraryCallsOverride {
 public:
  LibraryCallsOverride() : saved_(ActiveLibraryCalls()) {}
  ~LibraryCallsOverride() { ActiveLibraryCalls() = saved_; }
  LibraryCallsOverride(const LibraryCallsOverride&) = delete;
  LibraryCallsOverride& operator=(const LibraryCallsOverride&) = delete;

 private:
  LibraryCalls saved_;
};

// nullptr when the library cannot be loaded (LastLibraryError tells why; a
// replaced call that fails leaves it as it was).
LibraryHandle LoadLibrary(const std::string& module_name);
// The handle of an already loaded library, without loading it; nullptr otherwise.
// Each successful call takes a reference that FreeLibrary gives back.
LibraryHandle GetModuleHandle(const std::string& module_name);
void* GetProcAddress(LibraryHandle library, const char* symbol);
void FreeLibrary(LibraryHandle library);
std::string LastLibraryError();

// The first folder of PATH that holds the library file, or "" : for naming
// a library that LoadLibrary does not look for there.
std::string FolderOnPathHolding(const std::string& module_name);

// Tests: folders that stand for the system folder on Windows (looked in
// before it), so that a library can be "installed" without touching the
// system. Nothing on POSIX, where the tests set the loader's path.
void SetSystemLibraryDirsForTesting(std::vector<std::string> dirs);

// Owns one reference to a loaded library.
class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  explicit LoadedLibrary(LibraryHandle h) : handle_(h) {}
  LoadedLibrary(LoadedLibrary&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  LoadedLibrary& operator=(LoadedLibrary&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = o.handle_;
      o.handle_ = nullptr;
    }
    return *this;
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() { reset(); }

  LibraryHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const { return GetProcAddress(handle_, name); }
  void reset() {
    if (handle_) FreeLibrary(handle_);
    handle_ = nullptr;
  }

 private:
  LibraryHandle handle_ = nullptr;
};

}  // namespace kestrel::platform
