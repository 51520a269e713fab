/*
 * Runs one prepared statement at a time: Prepare, bind, Execute, then Fetch until it returns
 * false, reading each row with Value. Bound values are kept in params_ and reach the driver only
 * in Execute, which converts them from GBK to UTF-16. Execute also reads the column names, and
 * their number tells Fetch how many columns to read. Fetch copies the whole row into row_, so
 * Value never calls the driver.
 */
#include <algorithm>
#include <array>

#include "db/AsciiCase.h"
#include "db/DbError.h"
#include "db/Odbc.h"
#include "db/OdbcCalls.h"
#include "db/OdbcHandle.h"
#include "platform/Gbk.h"

namespace kestrel {

using odbc::OdbcHandle;
using odbc::Succeeded;

namespace {

// Characters per SQLGetData call; longer values come in several pieces.
constexpr std::size_t kPieceChars = 2048;
// Longer texts are bound as long text (Oracle refuses longer varchar binds).
constexpr std::size_t kLongestVarcharChars = 4000;

}  // namespace

struct OdbcStatement::Handle {
  OdbcHandle statement;
};

// The check comes first because ConnectionHandle needs an open connection. The statement must be
// destroyed before its connection closes, since SQLDisconnect frees the statements still allocated
// on it.
OdbcStatement::OdbcStatement(OdbcConnection& connection) : handle_(std::make_unique<Handle>()) {
  if (!connection.IsOpen()) throw DbError("The database connection is not open");
  handle_->statement = OdbcHandle(SQL_HANDLE_STMT, connection.ConnectionHandle());
}

OdbcStatement::~OdbcStatement() {
  // psqlODBC leaks what a failed prepared statement holds unless its cursor is closed first.
  if (handle_->statement.get() != SQL_NULL_HANDLE) SQLFreeStmt(handle_->statement.get(), SQL_CLOSE);
}

void OdbcStatement::Prepare(const std::string& sql) {
  SQLHANDLE stmt = handle_->statement.get();
  SQLFreeStmt(stmt, SQL_CLOSE);
  // The driver still holds the addresses of the last Execute's buffers, which no longer exist;
  // this makes it forget them.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Values bound earlier are dropped too, so bind after Prepare.
  params_.clear();
  column_names_.clear();
  row_.clear();
  std::u16string wide = platform::GbkToUtf16(sql);
  const SQLRETURN rc = SQLPrepareW(stmt, odbc::Wide(wide), static_cast<SQLINTEGER>(wide.size()));
  if (!Succeeded(rc)) odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, {}, "SQLPrepare failed");
}

void OdbcStatement::BindText(int position, std::string value) {
  if (position < 1) throw DbError("Parameter positions start at 1");
  // Positions may be bound in any order. Binding 3 first grows the list to three entries, and 1
  // and 2 hold default values until they are bound.
  if (params_.size() < static_cast<std::size_t>(position)) params_.resize(position);
  params_[position - 1] = std::move(value);
}

void OdbcStatement::BindInteger(int position, std::int64_t value) {
  if (position < 1) throw DbError("Parameter positions start at 1");
  if (params_.size() < static_cast<std::size_t>(position)) params_.resize(position);
  params_[position - 1] = value;
}

// The first element goes to position 1. Values bound earlier at positions beyond the end of
// `params` stay.
void OdbcStatement::Bind(const DbParams& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      BindText(static_cast<int>(i + 1), *text);
    } else {
      BindInteger(static_cast<int>(i + 1), std::get<std::int64_t>(params[i]));
    }
  }
}

void OdbcStatement::Execute() {
  SQLHANDLE stmt = handle_->statement.get();
  // A cursor left open by an earlier run would make the driver refuse to execute again.
  SQLFreeStmt(stmt, SQL_CLOSE);
  column_names_.clear();
  row_.clear();

  // The buffers stay in place until SQLExecute has returned.
  std::vector<std::u16string> texts(params_.size());
  // These vectors get their full size here and must not grow later: SQLBindParameter stores the
  // addresses of their elements, and the driver reads through them during the execute call.
  std::vector<std::int64_t> integers(params_.size());
  std::vector<SQLLEN> lengths(params_.size());
  std::vector<std::string_view> hidden;
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (const auto* text = std::get_if<std::string>(&params_[i])) {
      // Views into params_, which does not change during this call; they keep bound texts out of
      // error messages.
      hidden.push_back(*text);
      texts[i] = platform::GbkToUtf16(*text);
      const std::size_t chars = texts[i].size();
      // ODBC counts this length in bytes, not characters: a text of 3 UTF-16 units has length 6.
      lengths[i] = static_cast<SQLLEN>(chars * sizeof(char16_t));
      // 4000 characters still go as varchar; 4001 go as long text. An empty text is declared one
      // character wide below, while its length stays 0.
      const SQLSMALLINT sql_type = chars > kLongestVarcharChars ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sql_type,
                            std::max<std::size_t>(chars, 1), 0, odbc::Wide(texts[i]), lengths[i],
                            &lengths[i]);
    } else {
      integers[i] = std::get<std::int64_t>(params_[i]);
      // Anything but SQL_NULL_DATA marks the integer as present; its size follows from the C type.
      lengths[i] = 0;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                            &integers[i], 0, &lengths[i]);
    }
    if (!Succeeded(rc))
      odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, hidden, "SQLBindParameter failed");
  }
  const SQLRETURN rc = ActiveOdbcCalls().execute(stmt);
  // SQL_NO_DATA: an update or delete that matched no row.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) {
    odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, hidden, "SQLExecute failed");
  }
  // Also runs after updates, where it finds no columns and so makes Fetch return false.
  ReadColumnNames();
}

// Returns -1 when the count cannot be read; a driver may also report -1 itself when it does not
// know the number.
std::int64_t OdbcStatement::AffectedRows() const {
  SQLLEN count = -1;
  if (!Succeeded(SQLRowCount(handle_->statement.get(), &count))) return -1;
  return count;
}

void OdbcStatement::ReadColumnNames() {
  SQLHANDLE stmt = handle_->statement.get();
  SQLSMALLINT count = 0;
  if (!Succeeded(SQLNumResultCols(stmt, &count))) {
    odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, {}, "SQLNumResultCols failed");
  }
  column_names_.clear();
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    std::u16string name(256, u'\0');
    SQLSMALLINT length = 0, data_type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    const SQLRETURN rc =
        SQLDescribeColW(stmt, column, odbc::Wide(name), static_cast<SQLSMALLINT>(name.size()),
                        &length, &data_type, &size, &digits, &nullable);
    if (!Succeeded(rc)) {
      odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, {}, "SQLDescribeCol failed");
    }
    // The driver reports the full length even when it had to cut the name. A name of 300
    // characters is kept as its first 255, the buffer less its terminating zero.
    name.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                      name.size() - 1));
    column_names_.push_back(platform::Utf16ToGbk(name));
  }
}

// Returns the zero-based index that Value takes, or -1; of columns with the same name the first is
// found.
int OdbcStatement::ColumnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(column_names_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

bool OdbcStatement::Fetch() {
  SQLHANDLE stmt = handle_->statement.get();
  // Cleared before anything can fail, so after the last row Value throws instead of giving out the
  // previous row.
  row_.clear();
  // Without a result set SQLFetch would report an error, not the end of the rows.
  if (column_names_.empty()) return false;
  const SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) return false;
  if (!Succeeded(rc)) odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, {}, "SQLFetch failed");
  // Some drivers hand out columns only in increasing order: read them all now.
  for (std::size_t i = 0; i < column_names_.size(); ++i) {
    row_.push_back(ReadColumn(static_cast<int>(i)));
  }
  return true;
}

// Joins the pieces before converting, so a surrogate pair cut between two pieces stays whole. The
// indicator gives the bytes left before each call: for 5000 characters it is 10000, 5904 and 1808,
// so 2048, 2048 and 904 characters are appended.
std::optional<std::string> OdbcStatement::ReadColumn(int index) {
  SQLHANDLE stmt = handle_->statement.get();
  std::array<char16_t, kPieceChars + 1> piece;
  constexpr auto kPieceBytes = static_cast<SQLLEN>(sizeof(piece));
  std::u16string value;
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(index + 1), SQL_C_WCHAR,
                                    piece.data(), kPieceBytes, &indicator);
    if (rc == SQL_NO_DATA) break;  // the previous piece was the last
    if (!Succeeded(rc)) odbc::ThrowDiagnostics(SQL_HANDLE_STMT, stmt, {}, "SQLGetData failed");
    // NULL gives no value, whereas an empty text has indicator 0 and gives an empty string.
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A full buffer holds kPieceChars characters and the terminating zero.
    const bool more = indicator == SQL_NO_TOTAL ||
                      indicator > kPieceBytes - static_cast<SQLLEN>(sizeof(char16_t));
    const std::size_t chars =
        more ? kPieceChars : static_cast<std::size_t>(indicator) / sizeof(char16_t);
    value.append(piece.data(), chars);
    if (!more) break;
  }
  return platform::Utf16ToGbk(value);
}

// The reference is into row_ and holds only until the next Fetch, Execute or Prepare. Before the
// first Fetch row_ is empty, so any index throws.
const std::optional<std::string>& OdbcStatement::Value(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= row_.size()) {
    throw DbError("No column " + std::to_string(index) + " in the current row");
  }
  return row_[index];
}

}  // namespace kestrel
