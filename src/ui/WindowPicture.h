// A picture of a window as it shows: the window and its visible children,
// each asked to paint itself into one bitmap (WM_PRINTCLIENT), the frame and
// caption of a top-level window drawn around them. It needs no screen, so it
// works where the graphics driver keeps none (Wine's null driver). Saved as
// PNG through GDI+.
//
// Thread safety: the thread that owns the window.
#pragma once

#include <string>

#include "ui/Win32Ui.h"

namespace kestrel::win32 {

// False with the reason in `error` when the picture cannot be made or saved.
// `path` is GBK.
bool SaveWindowPng(HWND window, const std::string& path, std::string& error);

}  // namespace kestrel::win32
