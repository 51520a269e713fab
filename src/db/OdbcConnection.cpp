/*
 * Opens, closes and reopens one ODBC connection. Open converts the host's string, connects through
 * the ODBC call table and stores the handles only once the connect has succeeded, so a non-null
 * handles_ means an open connection. Open and Close share one process-wide lock.
 */
#include <limits>

#include "db/DbError.h"
#include "db/Odbc.h"
#include "db/OdbcCalls.h"
#include "db/OdbcHandle.h"
#include "platform/Gbk.h"
#include "platform/Mutex.h"

namespace kestrel {

using odbc::OdbcHandle;
using odbc::Succeeded;

namespace {

// The driver manager keeps state of its own that two connects at once race
// on (its ini and driver lists): two tasks of one host open their
// connections on their start-up threads together. Connects and disconnects
// are rare, so they take turns, handles freed included.
Mutex& ConnectLock() {
  static Mutex lock;
  return lock;
}

}  // namespace

struct OdbcConnection::Handles {
  OdbcHandle environment;
  OdbcHandle connection;
  bool connected = false;

  // The body runs before the members are destroyed, so the disconnect comes first; then the
  // connection handle is freed, then its environment, in reverse order of declaration.
  ~Handles() {
    if (connected) SQLDisconnect(connection.get());
  }
};

OdbcConnection::OdbcConnection() = default;
OdbcConnection::~OdbcConnection() { Close(); }

void OdbcConnection::Open(const std::string& connection_string) {
  // Close takes ConnectLock itself, so it has to finish before this function takes the lock. The
  // old connection is gone even if the new one fails.
  Close();
  connection_string_ = connection_string;
  MutexLock lock(ConnectLock());
  // Declared after the lock, so when anything below throws, the handles are freed while the lock
  // is still held.
  auto handles = std::make_unique<Handles>();
  handles->environment = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  const SQLRETURN version_rc =
      SQLSetEnvAttr(handles->environment.get(), SQL_ATTR_ODBC_VERSION,
                    reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);
  if (!Succeeded(version_rc)) {
    odbc::ThrowDiagnostics(SQL_HANDLE_ENV, handles->environment.get(), {}, "SQLSetEnvAttr failed");
  }
  handles->connection = OdbcHandle(SQL_HANDLE_DBC, handles->environment.get());

  const OdbcConnectionText odbc_string =
      ToOdbcConnectionString(connection_string, odbc::DriverChoice(handles->environment.get()));
  std::u16string wide = platform::GbkToUtf16(odbc_string.text);
  if (wide.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
    throw DbError("The connection string is too long");
  }
  const SQLRETURN rc = ActiveOdbcCalls().driver_connect(handles->connection.get(), wide.data(),
                                                        static_cast<SQLSMALLINT>(wide.size()));
  if (!Succeeded(rc)) {
    // A driver may quote parts of the string in its message, so the passwords and both whole
    // strings are hidden.
    std::vector<std::string_view> hidden = odbc::ConnectionStringSecrets(odbc_string.text);
    hidden.insert(hidden.end(), odbc_string.secrets.begin(), odbc_string.secrets.end());
    hidden.push_back(odbc_string.text);
    hidden.push_back(connection_string);
    odbc::ThrowDiagnostics(SQL_HANDLE_DBC, handles->connection.get(), hidden,
                           "The database connection could not be opened");
  }
  handles->connected = true;
  handles_ = std::move(handles);
}

void OdbcConnection::Close() noexcept {
  MutexLock lock(ConnectLock());
  handles_.reset();
}

void OdbcConnection::Reopen() {
  const std::string connection_string = connection_string_;
  Open(connection_string);
}

bool OdbcConnection::IsOpen() const { return handles_ != nullptr; }

// REQUIRES: IsOpen(), as handles_ is dereferenced unchecked.
void* OdbcConnection::ConnectionHandle() const { return handles_->connection.get(); }

}  // namespace kestrel
