/*
 * Turns the accounts text into a lookup table from GBK account number to password and reply
 * settings. Load reads the whole file and hands it to Parse, which takes it line by line and gives
 * each option word to ApplyOption together with the line's word stream, so that an error text can
 * swallow the rest of the line. The first bad line ends the load with an AccountError, so a partly
 * filled table is never returned. Find then looks for the exact number before it falls back to the
 * "*" entry.
 */
#include "norv/Accounts.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// Both bounds are inclusive and the whole text must be a number: "", "+5", " 5" and "12x" are
// refused, as is a value too large for 64 bits.
std::int64_t ParseNumber(const std::string& text, std::int64_t low, std::int64_t high,
                         const std::string& where) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw AccountError(where + ": not a number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ": " + text);
  }
  return value;
}

void ApplyOption(TAccount& account, const std::string& option, std::istringstream& rest,
                 const std::string& where) {
  // Only the first '=' splits, so later ones stay in the value: error=5:a=b gives the text "a=b".
  const std::size_t eq = option.find('=');
  if (eq == std::string::npos) throw AccountError(where + ": option without '=': " + option);
  const std::string name = option.substr(0, eq);
  const std::string value = option.substr(eq + 1);
  if (name == "error") {
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) throw AccountError(where + ": error=CODE:TEXT expected");
    account.error_code =
        static_cast<std::int32_t>(ParseNumber(value.substr(0, colon), INT32_MIN, INT32_MAX, where));
    // 0 is the default of an account without a forced error, so it cannot also serve as an error
    // code.
    if (account.error_code == 0) throw AccountError(where + ": an error code is not 0");
    // The option word ended at the first blank, so the rest of the line is fetched from the
    // stream. For "error=-12:no such account", text is "no" and tail " such account". This uses up
    // the line, so error must be its last option.
    std::string text = value.substr(colon + 1);
    std::string tail;
    std::getline(rest, tail);
    account.error_text = platform::Utf8ToGbk(text + tail);
  } else if (name == "rows") {
    account.rows = static_cast<int>(ParseNumber(value, 0, TAccounts::kMaxRows, where));
  } else if (name == "values") {
    account.values = static_cast<int>(ParseNumber(value, 0, 1000, where));
  } else if (name == "hold-lock") {
    account.hold_lock_ms = static_cast<std::uint32_t>(ParseNumber(value, 0, 600000, where));
  } else {
    throw AccountError(where + ": unknown option " + name +
                       " (error=CODE:TEXT, rows=N, values=N, hold-lock=MS)");
  }
}

}  // namespace

TAccounts TAccounts::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AccountError("cannot read the accounts file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path);
}

TAccounts TAccounts::Parse(const std::string& utf8_text, const std::string& origin) {
  TAccounts result;
  std::istringstream lines(utf8_text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // Files with CRLF line ends leave a '\r' here, which would otherwise end up in an error text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string account_number;
    // Extraction skips leading blanks, so blank-only lines and an indented '#' are passed over
    // too. They have already been counted, which keeps the reported line numbers right.
    if (!(words >> account_number) || account_number[0] == '#') continue;
    const std::string where = origin + ":" + std::to_string(number);
    TAccount account;
    if (!(words >> account.password)) throw AccountError(where + ": a password is missing");
    account.password = platform::Utf8ToGbk(account.password);
    for (std::string option; words >> option;) ApplyOption(account, option, words, where);
    if (account_number == "*") {
      // The "*" entry is kept outside the map, so the map's own duplicate check does not cover it.
      if (result.any_) throw AccountError(where + ": a second \"*\" line");
      result.any_ = account;
    } else if (!result.accounts_.emplace(platform::Utf8ToGbk(account_number), account).second) {
      throw AccountError(where + ": account " + account_number + " is listed twice");
    }
  }
  if (result.size() == 0) throw AccountError(origin + ": no account");
  return result;
}

// The pointer refers into this object and must not be used after it is gone.
const TAccount* TAccounts::Find(const std::string& account) const {
  const auto found = accounts_.find(account);
  if (found != accounts_.end()) return &found->second;
  return any_ ? &*any_ : nullptr;
}

}  // namespace kestrel::norv
