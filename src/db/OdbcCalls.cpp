/*
 * Puts the real ODBC connect and execute calls behind one process-wide table of function pointers,
 * which starts as a copy of a constant default table.
 */
#include "db/OdbcCalls.h"

#include <string>

#include "db/OdbcHandle.h"

namespace kestrel {
namespace {

static_assert(kOdbcSuccess == SQL_SUCCESS && kOdbcError == SQL_ERROR);

std::int16_t DriverConnect(void* connection, const char16_t* text, std::int16_t length) {
  // The driver manager only reads the string; its headers declare it writable.
  SQLWCHAR* in = reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text));
  // Receives the driver's completed connection string, which is dropped on return: the caller gets
  // only the return code.
  std::u16string completed(1024, u'\0');
  SQLSMALLINT completed_length = 0;
  return SQLDriverConnectW(static_cast<SQLHDBC>(connection), nullptr, in, length,
                           odbc::Wide(completed), static_cast<SQLSMALLINT>(completed.size()),
                           &completed_length, SQL_DRIVER_NOPROMPT);
}

std::int16_t Execute(void* statement) { return SQLExecute(static_cast<SQLHSTMT>(statement)); }

constexpr OdbcCalls kDefaultCalls{DriverConnect, Execute};

}  // namespace

OdbcCalls& ActiveOdbcCalls() {
  // A copy, so changes to the active table leave kDefaultCalls as it was.
  static OdbcCalls calls = kDefaultCalls;
  return calls;
}

const OdbcCalls& DefaultOdbcCalls() { return kDefaultCalls; }

}  // namespace kestrel
