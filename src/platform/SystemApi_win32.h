// windows.h for the Windows implementations of this folder, and nowhere else:
// its macros would rename the layer's own SendMessage, LoadLibrary and others
// in every caller. Also the two conversions every Windows file needs.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef SendMessage
#undef PostMessage
#undef LoadLibrary
#undef GetModuleHandle
#undef GetEnvironmentVariable
#undef SetEnvironmentVariable

#include <string>
#include <string_view>

namespace kestrel::platform {

// A GBK path or name as the wide string the W functions take.
std::wstring WideFromGbk(std::string_view gbk);

// The system's text for an error code (GetLastError), in GBK, without the
// trailing line break; the number when the system has no text.
std::string SystemErrorText(DWORD code);

}  // namespace kestrel::platform
