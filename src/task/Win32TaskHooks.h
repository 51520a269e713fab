// The task library's windows side on Windows: installs the hooks of
// TaskUiHooks.h that open the native monitor window and show the native
// configuration dialog with the host's window as its owner. The host's
// application object owns nothing there: the controller and the monitor
// window live until the library is unloaded.
//
// Thread safety: call once while the library loads, before InitKESTRELTask.
#pragma once

namespace kestrel {

void InstallWin32TaskHooks();

}  // namespace kestrel
