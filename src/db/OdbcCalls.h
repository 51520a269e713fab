// The ODBC calls that connect and execute, behind a table that tests may
// change (a connect that fails in the middle of the day, an execute the
// driver refuses) and must restore with OdbcCallsOverride, as the platform
// layer's tables of system calls.
//
// Thread safety: the table is read by every connection on any thread; a test
// changes it only while no other thread uses the database.
#pragma once

#include <cstdint>

namespace kestrel {

// The ODBC API's return codes, for calls that a test puts in the table.
inline constexpr std::int16_t kOdbcSuccess = 0;
inline constexpr std::int16_t kOdbcError = -1;

struct OdbcCalls {
  // SQLDriverConnectW on the connection handle, never prompting, with the
  // connection string of `length` UTF-16 units at `text`.
  std::int16_t (*driver_connect)(void* connection, const char16_t* text, std::int16_t length);
  // SQLExecute of a prepared statement whose parameters are bound.
  std::int16_t (*execute)(void* statement);
};

OdbcCalls& ActiveOdbcCalls();
const OdbcCalls& DefaultOdbcCalls();

// Restores the table when it goes out of scope.
class OdbcCallsOverride {
 public:
  OdbcCallsOverride() : saved_(ActiveOdbcCalls()) {}
  ~OdbcCallsOverride() { ActiveOdbcCalls() = saved_; }
  OdbcCallsOverride(const OdbcCallsOverride&) = delete;
  OdbcCallsOverride& operator=(const OdbcCallsOverride&) = delete;

 private:
  OdbcCalls saved_;
};

}  // namespace kestrel
