// Running a script of SQL statements (the schema and the seed): statements end
// with ';', "--" starts a comment to the end of the line, and quoted texts may
// hold either.
//
// Thread safety: plain functions; the connection belongs to the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/Odbc.h"

namespace kestrel {

// The statements of `script`, without comments and the closing ';'.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Runs each statement of a UTF-8 script in order; the first failure throws
// DbError with the driver's message, "[SQL]" and the statement.
void RunSqlScript(OdbcConnection& connection, std::string_view utf8_script);

}  // namespace kestrel
