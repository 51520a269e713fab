// A query on its own connection, opened from a connection string: give it a
// statement with `?` parameters, open it, and read its rows by field name.
// Open keeps every row in memory (the task's results are a few rows), so the
// record count is known and fields can be read in any order.
//
// The connection is made on first use and stays open; changing the
// connection string closes it, so the next statement connects afresh.
//
// Thread safety: a query belongs to one thread at a time (TLockAdoQuery adds
// a lock for queries that are shared).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Odbc.h"

namespace kestrel {

class DbQuery {
 public:
  DbQuery();
  explicit DbQuery(std::string connection_string);
  virtual ~DbQuery();
  DbQuery(const DbQuery&) = delete;
  DbQuery& operator=(const DbQuery&) = delete;

  // Closes the result and the connection.
  void SetConnectionString(std::string connection_string);
  bool HasConnectionString() const { return !connection_string_.empty(); }

  // The statement text (GBK) and its values, one per `?` in order.
  void SetSql(std::string sql, DbParams params = {});
  const std::string& Sql() const { return sql_; }

  // Runs the statement and keeps its rows; the cursor is on the first row.
  // Connects first when needed. Throws DbError with the driver's message.
  virtual void Open();
  // Runs a statement that returns no rows; the number of rows it changed.
  virtual std::int64_t ExecSql();
  // Drops the rows; the connection stays open.
  void Close();
  bool Active() const { return active_; }

  // Closes and reopens the connection (nothing happens without one).
  virtual void ReopenConnection();
  // Drops the rows and closes the connection; the next statement connects afresh.
  void Disconnect();
  bool Connected() const;

  int RecordCount() const { return static_cast<int>(rows_.size()); }
  bool Eof() const { return current_ >= rows_.size(); }
  void First() { current_ = 0; }
  void Next();
  // The current row's field as text ("" for NULL); the field name's letter
  // case does not matter. Throws DbError for an unknown field or no row.
  std::string FieldByName(std::string_view name) const;
  bool IsNull(std::string_view name) const;
  std::string Fields(int index) const;

 private:
  OdbcConnection& Connection();
  int FieldIndex(std::string_view name) const;
  const std::optional<std::string>& CurrentValue(int index) const;

  std::string connection_string_;
  OdbcConnection connection_;
  std::string sql_;
  DbParams params_;
  bool active_ = false;
  std::vector<std::string> field_names_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
  std::size_t current_ = 0;
};

}  // namespace kestrel
