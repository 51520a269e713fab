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

// A fault of the connection string itself (empty, malformed, a provider or an
// Oracle driver that cannot be used), found before the database is asked:
// reported as it is, never as a failing statement. The message names the
// fault and the key, never a value.
class ConnectionStringError : public DbError {
 public:
  using DbError::DbError;
};

}  // namespace kestrel
