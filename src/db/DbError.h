// The error of the database layer and of the routines built on it. Its
// message is GBK text: the driver's diagnostics, or the system's own message.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrel
