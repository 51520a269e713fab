// The task library's windows side on Windows: installs the hooks of
// TaskUiHooks.h that open the native monitor window and show the native
// configuration dialog with the host's window as its owner. The host's
// application object owns nothing there: the library keeps the controllers
// and the monitor window until it is unloaded.
//
// Thread safety: install once while the library loads, before
// InitKESTRELTask; release while it unloads, on the host's window thread.
#pragma once

namespace kestrel {

void InstallWin32TaskHooks();
// Frees every controller at rest and the monitor window (or leaves the
// window to its thread, see TfrmKSTLMonitor::ReleaseInstance).
void ReleaseWin32TaskObjects();

}  // namespace kestrel
