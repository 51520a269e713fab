// The error by which a tool's command says that it will not take its input
// (exit status 3, kExitRefused); the message says why.
#pragma once

#include <stdexcept>

namespace kestrel::tools {

class RefusedInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kestrel::tools
