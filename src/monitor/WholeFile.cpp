/*
 * Replaces a file's content by opening, emptying and writing it, and puts the path in front of the
 * message when a step fails.
 */
#include "monitor/WholeFile.h"

#include <stdexcept>

#include "platform/File.h"

namespace kestrel {

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t size) {
  try {
    platform::File file = platform::File::Open(path, platform::FileMode::kOpenOrCreate);
    // A short write counts as a failure, and the old content is gone by then.
    if (!file.Truncate(0) || file.WriteAt(0, bytes, size) != static_cast<std::int64_t>(size)) {
      throw std::runtime_error(platform::LastSystemErrorText());
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace kestrel
