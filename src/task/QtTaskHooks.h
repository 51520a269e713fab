// The task library's windows side: installs the hooks of TaskUiHooks.h that
// open the Qt monitor window, show the configuration dialog and let the
// host's QApplication own the controller.
//
// Thread safety: call once while the library loads, before InitKESTRELTask.
#pragma once

namespace kestrel {

void InstallQtTaskHooks();

}  // namespace kestrel
