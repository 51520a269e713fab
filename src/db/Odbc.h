// A thin layer over the ODBC C API: a connection opened from a connection
// string, and statements with `?` parameters whose rows are read as text.
//
// Text crosses the driver as UTF-16 (the W functions) and is GBK on our side,
// so the database holds proper Unicode whatever the driver. Column data is
// read with SQLGetData in pieces until complete: nothing is cut. Errors are
// DbError with the diagnostics of every record; neither the connection string
// nor a bound value ever appears in a message (a driver that quotes a bound
// text back has it replaced by "***").
//
// Thread safety: a connection and its statements belong to one thread at a
// time. Different connections may be used on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrel {

// A bound value: GBK text or an integer.
using DbValue = std::variant<std::string, std::int64_t>;
using DbParams = std::vector<DbValue>;

class OdbcConnection {
 public:
  OdbcConnection();
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects with SQLDriverConnect, never prompting. A connection that is
  // open is closed first. Throws DbError.
  void Open(const std::string& connection_string);
  // REQUIRES: no statement of this connection is alive.
  void Close() noexcept;
  // Close, then Open with the last connection string.
  void Reopen();
  bool IsOpen() const;

 private:
  friend class OdbcStatement;
  void* ConnectionHandle() const;  // the SQLHDBC
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string connection_string_;
};

class OdbcStatement {
 public:
  // REQUIRES: `connection` is open and outlives the statement.
  explicit OdbcStatement(OdbcConnection& connection);
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  void Prepare(const std::string& sql);
  // Parameters are numbered from 1; values are kept until Execute.
  void BindText(int position, std::string value);
  void BindInteger(int position, std::int64_t value);
  void Bind(const DbParams& params);
  // Runs the prepared statement with the bound values.
  void Execute();

  // Rows changed by an update, insert or delete; -1 when the driver cannot tell.
  std::int64_t AffectedRows() const;

  // Result columns, by position from 0, as the driver names them.
  const std::vector<std::string>& ColumnNames() const { return column_names_; }
  // Index of the column named `name` (letter case ignored), or -1.
  int ColumnIndex(std::string_view name) const;
  // Moves to the next row and reads every column of it; false after the last.
  bool Fetch();
  // The current row's value; nullopt for NULL.
  const std::optional<std::string>& Value(int index) const;

 private:
  void ReadColumnNames();
  std::optional<std::string> ReadColumn(int index);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::vector<DbValue> params_;
  std::vector<std::string> column_names_;
  std::vector<std::optional<std::string>> row_;
};

}  // namespace kestrel
