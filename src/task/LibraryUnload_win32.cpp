// kestrel.dll's unload. It runs under the loader lock, where waiting for
// another thread, sending to another thread's window or loading and freeing
// libraries can deadlock. So the controllers come to rest when their runs end
// (no thread, no connection: TRedirectTran), and here only memory is freed,
// files are closed and windows of the unloading thread are destroyed; a
// window of another thread is left to it with the system's procedure. At the
// process's exit nothing is done: the system reclaims it all, and the other
// threads may have been stopped anywhere, holding any lock.
#include <pthread.h>
#include <windows.h>

#include "db/U_ResourceManager.h"
#include "platform/Messages.h"
#include "task/HostThreadRecord.h"
#include "task/Win32TaskHooks.h"
#include "ui/Win32Ui.h"

#ifdef KESTREL_RELEASE_THREADS_KEY_LOCK
// Its lock for thread-specific keys, which it never releases (see
// cmake/KestrelThreadsKeyLock.cmake).
extern "C" pthread_rwlock_t _pthread_key_lock;
#endif

namespace {

void ReleaseTaskLibrary() {
  kestrel::ReleaseWin32TaskObjects();
  // Kept when a query still holds its connection: freeing it would unload
  // the driver here.
  kestrel::FreeResourceManager();
  kestrel::platform::ReleaseMessageWindowClass();
  kestrel::win32::ReleaseUiResources();
  // The unloading thread (the host's window thread) outlives the module.
  kestrel::ReleaseHostThreadRecord();
#ifdef KESTREL_RELEASE_THREADS_KEY_LOCK
  // Last: releasing that record's keys takes the lock. No other thread runs
  // in this module any more.
  pthread_rwlock_destroy(&_pthread_key_lock);
#endif
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // `reserved` is null for FreeLibrary, set for the process's exit.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseTaskLibrary();
  return TRUE;
}
