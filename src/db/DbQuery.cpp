/*
 * Runs one statement at a time on a connection that is opened lazily, and serves the fetched rows
 * from memory through a cursor. Open and ExecSql first drop the old result, then prepare, bind and
 * execute in that order. Field access goes through CurrentValue, which checks the cursor and the
 * index before touching a row.
 */
#include "db/DbQuery.h"

#include "db/AsciiCase.h"
#include "db/DbError.h"

namespace kestrel {

DbQuery::DbQuery() = default;
DbQuery::DbQuery(std::string connection_string)
    : connection_string_(std::move(connection_string)) {}
DbQuery::~DbQuery() = default;

void DbQuery::SetConnectionString(std::string connection_string) {
  Close();
  connection_.Close();
  connection_string_ = std::move(connection_string);
}

void DbQuery::SetSql(std::string sql, DbParams params) {
  Close();
  sql_ = std::move(sql);
  params_ = std::move(params);
}

OdbcConnection& DbQuery::Connection() {
  if (!connection_.IsOpen()) connection_.Open(connection_string_);
  return connection_;
}

void DbQuery::Open() {
  Close();
  // The statement is local to the call, so none is alive when the connection is closed later, as
  // OdbcConnection::Close requires.
  OdbcStatement statement(Connection());
  statement.Prepare(sql_);
  statement.Bind(params_);
  statement.Execute();
  // Rows gather in a local first: if a fetch throws midway, the query stays closed and empty
  // instead of half filled.
  std::vector<std::vector<std::optional<std::string>>> rows;
  while (statement.Fetch()) {
    std::vector<std::optional<std::string>> row;
    row.reserve(statement.ColumnNames().size());
    for (std::size_t i = 0; i < statement.ColumnNames().size(); ++i) {
      row.push_back(statement.Value(static_cast<int>(i)));
    }
    rows.push_back(std::move(row));
  }
  field_names_ = statement.ColumnNames();
  rows_ = std::move(rows);
  current_ = 0;
  active_ = true;
}

std::int64_t DbQuery::ExecSql() {
  Close();
  OdbcStatement statement(Connection());
  statement.Prepare(sql_);
  statement.Bind(params_);
  statement.Execute();
  return statement.AffectedRows();
}

void DbQuery::Close() {
  active_ = false;
  field_names_.clear();
  rows_.clear();
  current_ = 0;
}

void DbQuery::ReopenConnection() {
  Close();
  // A connection that is not open is left alone; the next statement opens it through Connection().
  if (connection_.IsOpen()) connection_.Reopen();
}

void DbQuery::Disconnect() {
  Close();
  connection_.Close();
}

bool DbQuery::Connected() const { return connection_.IsOpen(); }

void DbQuery::Next() {
  // Stops one past the last row, which is what Eof tests.
  if (current_ < rows_.size()) ++current_;
}

int DbQuery::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < field_names_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(field_names_[i], name)) return static_cast<int>(i);
  }
  throw DbError(std::string(name) + ": Field not found");
}

const std::optional<std::string>& DbQuery::CurrentValue(int index) const {
  // Also covers a closed query, since it has no rows. Access by name fails earlier there, in
  // FieldIndex, because the field names are cleared too.
  if (Eof()) throw DbError("The query has no current row");
  if (index < 0 || static_cast<std::size_t>(index) >= field_names_.size()) {
    throw DbError("No field " + std::to_string(index));
  }
  return rows_[current_][index];
}

std::string DbQuery::FieldByName(std::string_view name) const {
  return CurrentValue(FieldIndex(name)).value_or(std::string());
}

// Tells NULL from an empty text, which FieldByName both returns as "".
bool DbQuery::IsNull(std::string_view name) const {
  return !CurrentValue(FieldIndex(name)).has_value();
}

std::string DbQuery::Fields(int index) const { return CurrentValue(index).value_or(std::string()); }

}  // namespace kestrel
