// Facts about the running process: the host executable's directory and file
// name, the process and calling thread's ids and name, environment variables.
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

// File name of the process's own executable, without its directory.
std::string HostExecutableFileName();

std::uint32_t CurrentProcessId();

// The calling thread's operating-system id.
std::uint32_t CurrentThreadId();

// Names the calling thread for profilers and /proc (at most 15 bytes are
// kept); nothing else reads it.
void SetCurrentThreadName(const std::string& name);

std::optional<std::string> GetEnvironmentVariable(const std::string& name);
// Sets the variable for this process and the children it starts; nullopt
// removes it.
void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

}  // namespace kestrel::platform
