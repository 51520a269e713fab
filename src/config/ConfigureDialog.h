// The configuration dialog as the task library's core sees it: no Qt types,
// so the controller can show it for the host's 0x4CF without including a Qt
// header.
//
// Thread safety: runs on the thread that owns the task's window (the host's
// window thread, where the Qt application runs).
#pragma once

#include "host/HostContract.h"
#include "platform/Messages.h"

namespace kestrel {

// Creates the dialog afresh for the task of `record`, shows it modally and
// frees it when it closes. The widget that the host keeps with the window
// `owner` becomes the dialog's parent, so the dialog opens over it; with no
// owner (0) or no widget kept the dialog has no parent. Disabling and enabling
// the owner around it is the caller's. Does nothing without a running Qt
// application. Raises what the dialog raises; the caller enables the window
// in every case.
void ShowConfigureDialog(TTaskRecord* record, platform::WindowHandle owner = 0);

}  // namespace kestrel
