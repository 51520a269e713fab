/*
 * Owns ODBC handles and turns diagnostic records into exceptions whose GBK text has the caller's
 * hidden texts masked. A failed call leads to ThrowDiagnostics, which gathers the records through
 * DiagnosticText, and that passes the joined text through HideSecrets before returning it.
 * ConnectionStringSecrets finds the texts to hide in a connection string. The records must be read
 * before another ODBC call on the same handle, which would replace them.
 */
#include <algorithm>

#include "common/Trim.h"
#include "db/AsciiCase.h"
#include "db/DbError.h"
#include "db/OdbcHandle.h"
#include "platform/Gbk.h"

namespace kestrel::odbc {
namespace {

constexpr std::size_t kShortestHidden = 4;  // shorter texts would mask ordinary words

}  // namespace

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
  if (!Succeeded(rc)) {
    handle_ = SQL_NULL_HANDLE;
    if (parent != SQL_NULL_HANDLE) {
      // The failed call left no handle to ask, so the records are read from the parent: the
      // environment for a connection, otherwise the connection. ThrowDiagnostics does not return,
      // so the plain error below is reached only without a parent.
      ThrowDiagnostics(type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, parent, {},
                       "SQLAllocHandle failed");
    }
    throw DbError("SQLAllocHandle failed");
  }
}

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
  // Emptied so that only the new owner frees the handle.
  other.handle_ = SQL_NULL_HANDLE;
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  // Without this test a self-move would free the handle and keep null.
  if (this != &other) {
    Reset();
    type_ = other.type_;
    handle_ = other.handle_;
    other.handle_ = SQL_NULL_HANDLE;
  }
  return *this;
}

void OdbcHandle::Reset() noexcept {
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  handle_ = SQL_NULL_HANDLE;
}

std::string HideSecrets(std::string text, const std::vector<std::string_view>& hidden) {
  for (std::string_view secret : hidden) {
    if (secret.size() < kShortestHidden) continue;
    // The search resumes behind the three asterisks just written, so a secret made of asterisks
    // cannot match its own mask again. With "abcd" hidden, "x abcd y" matches at 2, becomes "x ***
    // y" and is searched on from 5.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

// The returned views point into the caller's text, which must outlive them.
std::vector<std::string_view> ConnectionStringSecrets(std::string_view connection_string) {
  std::vector<std::string_view> secrets;
  std::size_t pos = 0;
  while (pos < connection_string.size()) {
    const std::size_t eq = connection_string.find('=', pos);
    if (eq == std::string_view::npos) break;
    const std::string_view key = TrimView(connection_string.substr(pos, eq - pos));
    std::size_t value_start = eq + 1;
    while (value_start < connection_string.size() && connection_string[value_start] == ' ') {
      ++value_start;
    }
    std::string_view value;
    std::size_t next;
    // A braced value may hold ';', so it ends at '}' and the next item is looked for only behind
    // that. In "DSN=x;PWD={a;b};" the brace is at 10 and its close at 14, which gives "a;b" and
    // resumes at 16. Without a closing brace the value runs to the end of the text.
    if (value_start < connection_string.size() && connection_string[value_start] == '{') {
      const std::size_t close = connection_string.find('}', value_start + 1);
      const std::size_t end = close == std::string_view::npos ? connection_string.size() : close;
      value = connection_string.substr(value_start + 1, end - value_start - 1);
      next = connection_string.find(';', end);
    } else {
      next = connection_string.find(';', value_start);
      value = TrimView(connection_string.substr(value_start, next == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : next - value_start));
    }
    if (EqualsIgnoringAsciiCase(key, "PWD") || EqualsIgnoringAsciiCase(key, "PASSWORD")) {
      secrets.push_back(value);
    }
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return secrets;
}

std::string DiagnosticText(SQLSMALLINT type, SQLHANDLE handle,
                           const std::vector<std::string_view>& hidden) {
  std::string joined;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::u16string message(1024, u'\0');
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, Wide(message),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // The reported length leaves out the terminating zero, so 1024 or more means that the text was
    // cut. A message of 1500 characters is read again, under the same record number, into a buffer
    // of 1501.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(type, handle, record, state, &native, Wide(message),
                          static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!Succeeded(rc)) break;
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
    if (!joined.empty()) joined += " | ";
    joined += platform::Utf16ToGbk(std::u16string_view(reinterpret_cast<char16_t*>(state), 5));
    joined += ": ";
    joined += platform::Utf16ToGbk(message);
  }
  // Masking follows the conversion because the hidden texts are compared byte for byte with the
  // GBK text.
  return HideSecrets(std::move(joined), hidden);
}

void ThrowDiagnostics(SQLSMALLINT type, SQLHANDLE handle,
                      const std::vector<std::string_view>& hidden, std::string_view fallback) {
  std::string text = DiagnosticText(type, handle, hidden);
  throw DbError(text.empty() ? std::string(fallback) : text);
}

}  // namespace kestrel::odbc
