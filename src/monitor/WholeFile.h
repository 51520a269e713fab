// Writing an export as one file.
//
// Thread safety: plain functions, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// Writes `bytes` as the whole content of `path` (created or overwritten).
// Throws std::runtime_error naming the path and the system's reason.
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size);

}  // namespace kestrel
