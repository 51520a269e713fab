// The host's connection string made an ODBC connection string. In production
// the host hands over an ADO string; the ODBC layer accepts three kinds:
//  - "Provider=MSDASQL[.n];…": the ODBC provider. The rest goes to ODBC, with
//    its OLE DB names made ODBC names (Data Source → DSN, User ID → UID,
//    Password → PWD, Extended Properties spliced in as the ODBC string it is)
//    and "Persist Security Info" dropped;
//  - "Provider=OraOLEDB.Oracle[.n];…" or "Provider=MSDAORA[.n];…": Oracle's
//    providers. Data Source, User ID and Password become DBQ, UID and PWD of
//    an installed Oracle ODBC driver (the operator's choice, else the first
//    installed driver named Oracle that is not Microsoft's); DBQ, UID and PWD
//    written so are taken too; other keys are the provider's own and are
//    dropped;
//  - anything without a Provider key: an ODBC string, passed unchanged.
// ADO values may be quoted with " or ' (a doubled quote inside is one);
// values written into the ODBC string are braced when they need it.
//
// No message here holds a value of the string: the password never shows.
// Thread safety: pure functions.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Where the operator names the Oracle ODBC driver: ZtServerInfo.ini beside
// the host executable.
inline constexpr const char* kOracleDriverSection = "Database";
inline constexpr const char* kOracleDriverKey = "OracleOdbcDriver";

struct OdbcDriverChoice {
  std::string named;  // the operator's Oracle driver; empty for none
  // The installed ODBC drivers' names; asked only for an Oracle provider
  // without a named driver.
  std::function<std::vector<std::string>()> installed;
};

struct OdbcConnectionText {
  std::string text;
  // The password values as written and as passed on, for hiding in diagnostics.
  std::vector<std::string> secrets;
};

// Throws ConnectionStringError for an empty string, an unknown provider, a
// malformed ADO string (naming the key) or an Oracle provider with no driver
// to use. The string is GBK and read as such: the second byte of a character
// is never taken for a brace.
OdbcConnectionText ToOdbcConnectionString(std::string_view host_string,
                                          const OdbcDriverChoice& drivers);

}  // namespace kestrel
