// The DBF engine's failure: an exception carrying the system's GBK message,
// which starts with the file's full path except for the two open-state texts.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

class DbfError : public std::runtime_error {
 public:
  explicit DbfError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrel
