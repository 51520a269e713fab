// The configuration dialog as the task library's core sees it: no Qt types,
// so the controller can show it for the host's 0x4CF without including a Qt
// header.
//
// Thread safety: runs on the thread that owns the task's window (the host's
// window thread, where the Qt application runs).
#pragma once

#include "host/HostContract.h"

namespace kestrel {

// Creates the dialog afresh for the task of `record`, shows it modally and
// frees it when it closes. Disabling and enabling the host's window around it
// is the caller's. Does nothing without a running Qt application. Raises
// what the dialog raises; the caller enables the window in every case.
void ShowConfigureDialog(TTaskRecord* record);

}  // namespace kestrel
