// The error raised by the messaging binding and the back-end connection; its
// text is the system's message (GBK).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrel {

class MessagingError : public std::runtime_error {
 public:
  explicit MessagingError(const std::string& message) : std::runtime_error(message) {}
};

// A message the library did not take (its send returned `code`): on a
// connection that is still usable the send may be made again later.
class SendRefused : public MessagingError {
 public:
  SendRefused(std::int32_t code, const std::string& message)
      : MessagingError(message), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace kestrel
