// The error raised by the messaging binding and the back-end connection; its
// text is the system's message (GBK).
#pragma once

#include <stdexcept>
#include <string>

namespace kestrel {

class MessagingError : public std::runtime_error {
 public:
  explicit MessagingError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestrel
