// What the task library does when it is loaded and unloaded: the optional
// Tuxedo binding and its registration with the connection pool (on Windows
// at the first InitKESTRELTask), the windows side's hooks; on unload the
// application object the library had before the host handed its own over.
// What the Windows library frees at its unload is in LibraryUnload_win32.cpp.
#include "db/ApplicationObject.h"
#include "db/U_ResourceManager.h"
#include "task/TaskEntry.h"
#include "tuxedo/Tuxedo.h"
#include "tuxedo/TuxedoResource.h"

#ifdef KESTREL_TASK_WITH_QT
#include "task/QtTaskHooks.h"
#endif
#ifdef KESTREL_TASK_WITH_WIN32_WINDOWS
#include "task/Win32TaskHooks.h"
#endif

namespace kestrel {
namespace {

// The optional Tuxedo binding, and its registration with the pool.
void LoadTuxedo() {
  InitTuxedoBinding();
  RegisterTuxedoService(ResourceManager());
}

class LibraryLifetime {
 public:
  LibraryLifetime() : own_application_(ApplicationObject()) {
#ifdef _WIN32
    // This runs under the loader lock, where no other library may be loaded.
    SetFirstInitWork([] { LoadTuxedo(); });
#else
    LoadTuxedo();
#endif
#ifdef KESTREL_TASK_WITH_QT
    InstallQtTaskHooks();
#endif
#ifdef KESTREL_TASK_WITH_WIN32_WINDOWS
    InstallWin32TaskHooks();
#endif
  }
  ~LibraryLifetime() { SetApplicationObject(own_application_); }
  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;

 private:
  void* const own_application_;
};

const LibraryLifetime lifetime;

}  // namespace
}  // namespace kestrel
