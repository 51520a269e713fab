// The simulator's accounts: which fund accounts exist, their passwords and
// how the simulated client answers for each. Read from a text file (UTF-8),
// one account a line:
//
//   ACCOUNT PASSWORD [error=CODE:TEXT] [rows=N] [values=N] [hold-lock=MS]
//
// "*" as ACCOUNT stands for every account the file does not list. Blank lines
// and lines starting with '#' are skipped. TEXT runs to the end of the line.
//
// Thread safety: immutable after loading.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrel::norv {

struct AccountError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TAccount {
  std::string password;  // GBK
  // Every request of the account gets an error reply with this code and text.
  std::int32_t error_code = 0;
  std::string error_text;  // GBK
  // Rows of the multi-row answers (contracts, underlying securities); 0 gives
  // an answer without rows.
  int rows = 3;
  // When set, every value list is cut to this many values.
  std::optional<int> values;
  // The lock of the account's first reply record is held this long after the
  // replies are written.
  std::uint32_t hold_lock_ms = 0;
};

class TAccounts {
 public:
  static constexpr int kMaxRows = 99;

  // Throws AccountError with the file name and line number.
  static TAccounts Load(const std::string& path);
  // The same from text, `origin` naming it in errors.
  static TAccounts Parse(const std::string& utf8_text, const std::string& origin);

  // The account (GBK number), the "*" entry for one not listed, or null.
  const TAccount* Find(const std::string& account) const;
  std::size_t size() const { return accounts_.size() + (any_ ? 1 : 0); }

 private:
  std::map<std::string, TAccount> accounts_;
  std::optional<TAccount> any_;
};

}  // namespace kestrel::norv
