// The error of the settings store and the task settings; its message is the
// system's GBK text.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

class ConfigError : public std::runtime_error {
 public:
  explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrel
