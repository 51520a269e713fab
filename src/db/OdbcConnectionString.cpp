/*
 * Turns the host's connection string into one for ODBC. Parse splits it into key and value pairs
 * and records the first fault instead of throwing, because a string without a Provider key is
 * passed on untouched, whatever Parse thought of it. For a supported provider the pairs are
 * rewritten through OdbcText, which quotes values as ODBC needs, and the passwords are collected
 * beside the text so that callers can hide them. Scans that look for braces step over GBK
 * characters two bytes at a time.
 */
#include "db/OdbcConnectionString.h"

#include "common/Trim.h"
#include "db/AsciiCase.h"
#include "db/DbError.h"

namespace kestrel {
namespace {

struct Pair {
  std::string key;    // trimmed, as written
  std::string value;  // without its quotes or braces
};

// Pairs keep the order of the string, duplicates included: Find takes the first match, while the
// MSDASQL conversion writes them all.
struct Parsed {
  std::vector<Pair> pairs;
  // The first fault, naming its key but no value; empty when well formed.
  std::string fault;
};

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The string is GBK: a lead byte and the byte after it are one character,
// and that second byte may be '{', '}' or another ASCII byte from 0x40 up
// ('=', ';', blanks and quotes never are).
bool IsGbkLead(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// Reads the value of `key` starting at `at` (past the "=" and its blanks) up
// to its ";" or the end; returns where the next pair starts.
std::size_t ReadValue(std::string_view text, std::size_t at, const std::string& key,
                      std::string& value, std::string& fault) {
  // Quoted or braced value: a ";" inside it is data. For example, "a;""b" in double quotes gives
  // a;"b.
  if (at < text.size() && (IsQuote(text[at]) || text[at] == '{')) {
    const char close = text[at] == '{' ? '}' : text[at];
    std::size_t i = at + 1;
    for (;; ++i) {
      if (i >= text.size()) {
        if (fault.empty()) fault = "the value of the key " + key + " has no closing " + close;
        return text.size();
      }
      // Both bytes are copied at once, so a second byte of 0x7D cannot end a braced value. A lead
      // byte at the very end of the text is treated as an ordinary byte.
      if (IsGbkLead(text[i]) && i + 1 < text.size()) {
        value += text.substr(i, 2);
        ++i;
        continue;
      }
      if (text[i] != close) {
        value += text[i];
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == close) {  // a doubled one stands for itself
        value += close;
        ++i;
        continue;
      }
      break;
    }
    // Only blanks may stand between the closing character and the next ";". Other text is recorded
    // as a fault and skipped, so parsing goes on with the next pair.
    const std::size_t end = text.find(';', i + 1);
    const std::size_t rest_end = end == std::string_view::npos ? text.size() : end;
    if (!TrimView(text.substr(i + 1, rest_end - i - 1)).empty() && fault.empty()) {
      fault =
          "text follows the closing " + std::string(1, close) + " of the value of the key " + key;
    }
    return end == std::string_view::npos ? text.size() : end + 1;
  }
  // A plain search is enough here, since ";" is never the second byte of a GBK character.
  const std::size_t end = text.find(';', at);
  value =
      TrimView(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
  return end == std::string_view::npos ? text.size() : end + 1;
}

// Reads to the end even after a fault, so that the caller can still find the Provider key and
// decide whether the fault matters.
Parsed Parse(std::string_view text) {
  Parsed parsed;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eq = text.find('=', at);
    const std::size_t semicolon = text.find(';', at);
    // A ";" before the next "=" means that this part has no "=" of its own. In "DSN=a;x;UID=b" the
    // second part starts at 6, its ";" is at 7 and the next "=" at 11, so "x" is the fault,
    // reported as the part after the key DSN.
    if (eq == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < eq)) {
      // A part without "=": only blanks are allowed there.
      const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      if (!TrimView(text.substr(at, end - at)).empty() && parsed.fault.empty()) {
        parsed.fault = parsed.pairs.empty()
                           ? std::string("its first part has no \"=\"")
                           : "the part after the key " + parsed.pairs.back().key + " has no \"=\"";
      }
      // May point one past the end of the text, which ends the loop.
      at = end + 1;
      continue;
    }
    Pair pair;
    pair.key = Trim(text.substr(at, eq - at));
    std::size_t value_at = eq + 1;
    while (value_at < text.size() && text[value_at] == ' ') ++value_at;
    at = ReadValue(text, value_at, pair.key, pair.value, parsed.fault);
    parsed.pairs.push_back(std::move(pair));
  }
  return parsed;
}

// Returns the first pair with this key, or null; the pointer lives only as long as `parsed`.
const Pair* Find(const Parsed& parsed, std::string_view key) {
  for (const Pair& pair : parsed.pairs) {
    if (EqualsIgnoringAsciiCase(pair.key, key)) return &pair;
  }
  return nullptr;
}

// "MSDASQL.1" is the provider "MSDASQL"; "OraOLEDB.Oracle.1" is "OraOLEDB.Oracle".
bool IsProvider(std::string_view provider, std::string_view name) {
  if (provider.size() < name.size() ||
      !EqualsIgnoringAsciiCase(provider.substr(0, name.size()), name)) {
    return false;
  }
  const std::string_view version = provider.substr(name.size());
  if (version.empty()) return true;
  if (version.size() < 2 || version[0] != '.') return false;
  for (char c : version.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Doubles each closing brace so that the value does not end early: a}b becomes {a}}b}.
std::string Braced(std::string_view value) {
  std::string braced = "{";
  for (std::size_t i = 0; i < value.size(); ++i) {
    braced += value[i];
    if (IsGbkLead(value[i]) && i + 1 < value.size()) {
      braced += value[++i];  // a second byte 0x7D is part of its character, no brace
    } else if (value[i] == '}') {
      braced += '}';
    }
  }
  return braced + "}";
}

bool HasOdbcSpecial(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (IsGbkLead(value[i])) {
      ++i;
    } else if (value[i] == ';' || value[i] == '{' || value[i] == '}') {
      return true;
    }
  }
  return false;
}

// An ODBC value, braced when it would not read back as it is.
std::string OdbcValue(std::string_view value) {
  // Blanks at either end also call for braces, as a reader may trim a bare value. An empty value
  // stays bare, giving "PWD=".
  const bool plain = !HasOdbcSpecial(value) && TrimView(value).size() == value.size();
  return plain ? std::string(value) : Braced(value);
}

class OdbcText {
 public:
  void Add(std::string_view key, std::string_view value) {
    if (!text_.empty()) text_ += ';';
    text_ += key;
    text_ += '=';
    text_ += OdbcValue(value);
  }
  void AddBraced(std::string_view key, std::string_view value) {
    if (!text_.empty()) text_ += ';';
    text_ += key;
    text_ += '=';
    text_ += Braced(value);
  }
  // Splices in text that is already an ODBC string, so it is not braced: braces would turn its
  // pairs into one value. Blank text adds nothing, not even a separator.
  void AddString(std::string_view odbc) {
    const std::string_view trimmed = TrimView(odbc);
    if (trimmed.empty()) return;
    if (!text_.empty()) text_ += ';';
    text_ += trimmed;
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Each password is listed twice, as read and as OdbcValue writes it, because a message may quote
// either form: a}b and {a}}b}.
std::vector<std::string> Secrets(const Parsed& parsed) {
  std::vector<std::string> secrets;
  for (const Pair& pair : parsed.pairs) {
    if (EqualsIgnoringAsciiCase(pair.key, "Password") || EqualsIgnoringAsciiCase(pair.key, "PWD")) {
      secrets.push_back(pair.value);
      secrets.push_back(OdbcValue(pair.value));
    }
  }
  return secrets;
}

// Keys without an OLE DB meaning here pass through under their own name, in their original order.
// For example, Provider=MSDASQL.1;Data Source=hs;Password="p;1" gives DSN=hs;PWD={p;1}.
std::string FromOdbcProvider(const Parsed& parsed) {
  OdbcText odbc;
  for (const Pair& pair : parsed.pairs) {
    const std::string& key = pair.key;
    if (EqualsIgnoringAsciiCase(key, "Provider") ||
        EqualsIgnoringAsciiCase(key, "Persist Security Info")) {
      continue;
    }
    if (EqualsIgnoringAsciiCase(key, "Extended Properties")) {
      odbc.AddString(pair.value);
    } else if (EqualsIgnoringAsciiCase(key, "Data Source")) {
      odbc.Add("DSN", pair.value);
    } else if (EqualsIgnoringAsciiCase(key, "User ID")) {
      odbc.Add("UID", pair.value);
    } else if (EqualsIgnoringAsciiCase(key, "Password")) {
      odbc.Add("PWD", pair.value);
    } else {
      odbc.Add(key, pair.value);
    }
  }
  return odbc.Take();
}

bool IsOracleDriverName(std::string_view name) {
  constexpr std::string_view kOracle = "oracle";
  constexpr std::string_view kMicrosoft = "microsoft";
  std::string lower;
  for (char c : name) lower += AsciiLower(c);
  // rfind from position 0 tests only the start of the name: "Microsoft ODBC for Oracle" contains
  // "oracle" but is refused for its first word.
  return lower.find(kOracle) != std::string::npos && lower.rfind(kMicrosoft, 0) != 0;
}

// The operator's name wins and is not compared with the installed drivers; `installed` is then not
// called. Without a name the first match in the order of the list is used, and an unset function
// counts as an empty list.
std::string OracleDriver(std::string_view provider, const OdbcDriverChoice& drivers) {
  const std::string named = Trim(drivers.named);
  if (!named.empty()) return named;
  if (drivers.installed) {
    for (const std::string& name : drivers.installed()) {
      if (IsOracleDriverName(name)) return name;
    }
  }
  throw ConnectionStringError(
      "No Oracle ODBC driver is installed for the provider " + std::string(provider) +
      ": install Oracle's 32-bit ODBC driver, or name the installed one with the key " +
      kOracleDriverKey + " in section [" + kOracleDriverSection +
      "] of ZtServerInfo.ini beside the host executable");
}

std::string FromOracleProvider(const Parsed& parsed, std::string_view provider,
                               const OdbcDriverChoice& drivers) {
  OdbcText odbc;
  odbc.AddBraced("Driver", OracleDriver(provider, drivers));
  // The provider's names and the ODBC ones that hosts also write there.
  const struct {
    const char* ado;
    const char* odbc;
  } kKeys[] = {{"Data Source", "DBQ"}, {"User ID", "UID"}, {"Password", "PWD"}};
  // The provider's name for a key goes before the ODBC one, so with both "User ID" and "UID"
  // present the former is used. A key found under neither name is left out rather than written
  // empty.
  for (const auto& key : kKeys) {
    const Pair* pair = Find(parsed, key.ado);
    if (pair == nullptr) pair = Find(parsed, key.odbc);
    if (pair != nullptr) odbc.Add(key.odbc, pair->value);
  }
  return odbc.Take();
}

}  // namespace

OdbcConnectionText ToOdbcConnectionString(std::string_view host_string,
                                          const OdbcDriverChoice& drivers) {
  if (TrimView(host_string).empty()) {
    throw ConnectionStringError(
        "The host handed over an empty connection string (GetConnectionString): check the "
        "host's database login");
  }
  const Parsed parsed = Parse(host_string);
  // The provider is looked up before the fault is checked: ODBC strings may break the ADO rules
  // that Parse applies, and they leave here unchanged, with no secrets listed.
  const Pair* provider_pair = Find(parsed, "Provider");
  if (provider_pair == nullptr) return {std::string(host_string), {}};

  const std::string& provider = provider_pair->value;
  const bool odbc_provider = IsProvider(provider, "MSDASQL");
  const bool oracle_provider =
      IsProvider(provider, "OraOLEDB.Oracle") || IsProvider(provider, "MSDAORA");
  if (!odbc_provider && !oracle_provider) {
    throw ConnectionStringError(
        "The connection string's provider " + provider +
        " is not supported: use MSDASQL, OraOLEDB.Oracle, MSDAORA or an ODBC "
        "connection string");
  }
  if (!parsed.fault.empty()) {
    throw ConnectionStringError("The connection string is malformed: " + parsed.fault);
  }
  OdbcConnectionText result;
  result.secrets = Secrets(parsed);
  result.text =
      odbc_provider ? FromOdbcProvider(parsed) : FromOracleProvider(parsed, provider, drivers);
  return result;
}

}  // namespace kestrel
