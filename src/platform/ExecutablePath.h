// The one process fact that differs between the platforms, for Process.cpp.
#pragma once

#include <string>

namespace kestrel::platform {

// The full path of the process's own executable; "" when unknown.
std::string ExecutablePath();

}  // namespace kestrel::platform
