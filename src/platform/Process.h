// Facts about the running process: the host executable's directory, the
// calling thread's id, environment variables.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel::platform {

// Directory of the process's own executable, with a trailing separator.
// Tests may point it elsewhere (the ini files and logs live there).
std::string HostExecutableDir();
void SetHostExecutableDirForTesting(const std::string& dir);  // "" restores

// The calling thread's operating-system id.
std::uint32_t CurrentThreadId();

std::optional<std::string> GetEnvironmentVariable(const std::string& name);

}  // namespace kestrel::platform
