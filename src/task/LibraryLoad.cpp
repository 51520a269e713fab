// What the task library does when it is loaded and unloaded: the
// process-wide connection pool (whose locks come with it), the optional
// Tuxedo binding and its registration with the pool, the windows side's
// hooks; on unload the application object the library had before the host
// handed its own over.
#include "db/ApplicationObject.h"
#include "db/U_ResourceManager.h"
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

class LibraryLifetime {
 public:
  LibraryLifetime() : own_application_(ApplicationObject()) {
    ResourceManager();
    InitTuxedoBinding();
    RegisterTuxedoService(ResourceManager());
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
