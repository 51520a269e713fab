// The error raised for bytes that break the protocol: a bad frame, message or
// packet. Its text says what was wrong and where.
#pragma once

#include <stdexcept>
#include <string>

namespace q7sdk {

class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace q7sdk
