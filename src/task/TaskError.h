// The error the task controller raises: a message text (GBK).
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

class TTaskError : public std::runtime_error {
 public:
  explicit TTaskError(const std::string& message) : std::runtime_error(message) {}
};

// The message of the exception being handled (call inside a catch block).
std::string CurrentErrorMessage();

}  // namespace kestrel
