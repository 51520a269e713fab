// Private to the ODBC layer: an owned ODBC handle and the diagnostics of a
// failed call.
#pragma once

#ifdef _WIN32
// The base types that mingw-w64's ODBC headers take for granted, without
// windows.h and its macros that rename SendMessage and the like.
#include <windef.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/OdbcConnectionString.h"

namespace kestrel::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16");

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// An allocated handle, freed with SQLFreeHandle.
class OdbcHandle {
 public:
  OdbcHandle() = default;
  // Allocates a handle of `type` under `parent`; throws DbError.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
  ~OdbcHandle() { Reset(); }
  OdbcHandle(OdbcHandle&& other) noexcept;
  OdbcHandle& operator=(OdbcHandle&& other) noexcept;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  void Reset() noexcept;

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Every diagnostic record of `handle`, as "SQLSTATE: text" joined by " | ",
// with each of `hidden` (secrets of at least four bytes) replaced by "***".
std::string DiagnosticText(SQLSMALLINT type, SQLHANDLE handle,
                           const std::vector<std::string_view>& hidden);

// Throws DbError with the diagnostics, or `fallback` when there are none.
[[noreturn]] void ThrowDiagnostics(SQLSMALLINT type, SQLHANDLE handle,
                                   const std::vector<std::string_view>& hidden,
                                   std::string_view fallback);

// Each occurrence of each hidden text (at least four bytes) becomes "***".
std::string HideSecrets(std::string text, const std::vector<std::string_view>& hidden);

// The values of the password keys (PWD, PASSWORD) of a connection string.
std::vector<std::string_view> ConnectionStringSecrets(std::string_view connection_string);

// The names of the installed drivers, as SQLDrivers lists them.
std::vector<std::string> InstalledDrivers(SQLHANDLE environment);
// The operator's Oracle driver from ZtServerInfo.ini, and the installed ones.
// REQUIRES: `environment` outlives the choice.
OdbcDriverChoice DriverChoice(SQLHANDLE environment);

inline SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

}  // namespace kestrel::odbc
