/*
 * Splits a script into single statements and runs them one after another on the given connection.
 * The whole script is split before the first statement runs, so an unclosed quote throws while the
 * database is still untouched. Nothing here undoes earlier statements when a later one fails.
 */
#include "db/SqlScript.h"

#include <cctype>

#include "db/DbError.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

bool IsBlank(std::string_view text) {
  for (char c : text) {
    // The cast matters because isspace is undefined for negative values, which bytes of non-ASCII
    // text can have.
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;  // a doubled quote reopens at the next character
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      // The line break replaces the comment, so "a--x" followed by a line "b" does not fuse into
      // "ab".
      current += '\n';
    } else if (c == ';') {
      if (!IsBlank(current)) statements.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (quote != 0) throw DbError("The SQL script ends inside a quoted text");
  if (!IsBlank(current)) statements.push_back(current);
  for (std::string& statement : statements) {
    // Blank statements were left out above, so a first and a last character are found.
    const auto first = statement.find_first_not_of(" \t\r\n");
    const auto last = statement.find_last_not_of(" \t\r\n");
    statement = statement.substr(first, last - first + 1);
  }
  return statements;
}

void RunSqlScript(OdbcConnection& connection, std::string_view utf8_script) {
  for (const std::string& statement : SplitSqlScript(utf8_script)) {
    const std::string sql = platform::Utf8ToGbk(statement);
    try {
      OdbcStatement run(connection);
      run.Prepare(sql);
      run.Execute();
    } catch (const DbError& e) {
      throw DbError(e.what() + std::string("[SQL]") + sql);
    }
  }
}

}  // namespace kestrel
