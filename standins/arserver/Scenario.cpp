#include "Scenario.h"

#include <charconv>
#include <fstream>

namespace arserver {
namespace {

// The carriage return counts as a blank, so files with CRLF line ends parse like those with plain
// line feeds.
constexpr const char* kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
  const std::size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parsing helpers bound to one line, so that each error can name it. The source name is kept by
// reference and SplitRaw returns views into its argument, so both texts must outlive their use.
class LineParser {
 public:
  LineParser(const std::string& source, int line) : source_(source), line_(line) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw ScenarioError(source_, line_, what);
  }

  std::int32_t Number(std::string_view word, const char* what) const {
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars accepts a minus sign but no plus sign or leading blank, and stops at the first
    // character that does not fit. So "12x" yields 12 with ptr at the x and is refused here, while
    // 2147483648 is refused through ec because it exceeds 32 bits.
    if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) {
      Fail(std::string(what) + " must be a decimal number, not '" + std::string(word) + "'");
    }
    return value;
  }

  std::int32_t NonNegative(std::string_view word, const char* what) const {
    const std::int32_t value = Number(word, what);
    if (value < 0) Fail(std::string(what) + " must not be negative");
    return value;
  }

  // The escapes of the format (a lone "*" is told apart before this).
  std::string Unescape(std::string_view text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (++i == text.size()) Fail("a backslash ends the line");
      switch (text[i]) {
        case '|':
          out.push_back('|');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '*':
          out.push_back('*');
          break;
        case 's':
          out.push_back(' ');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case '0':
          out.push_back('\0');
          break;
        case 'x': {
          // A missing digit counts as -1, so an escape cut short by the end of the text fails
          // instead of reading past it. For \x41 the digits are 4 and 1, and 4 * 16 + 1 = 65 is
          // the letter A.
          const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
          const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
          if (high < 0 || low < 0) Fail("\\x needs two hexadecimal digits");
          out.push_back(static_cast<char>(high * 16 + low));
          i += 2;
          break;
        }
        default:
          Fail(std::string("unknown escape \\") + text[i]);
      }
    }
    return out;
  }

  // Splits at unescaped bars; each part trimmed, then unescaped.
  std::vector<std::string_view> SplitRaw(std::string_view text) const {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      // Steps over the character after a backslash, so that an escaped bar does not split: a\|b|c
      // gives the parts a\|b and c, still escaped.
      if (i < text.size() && text[i] == '\\') {
        ++i;
        continue;
      }
      // The end of the text acts as a last bar. An empty text therefore gives one empty part, and
      // a||b gives three with an empty one in the middle.
      if (i == text.size() || text[i] == '|') {
        parts.push_back(Trim(text.substr(start, i - start)));
        start = i + 1;
      }
    }
    return parts;
  }

  std::vector<std::string> Values(std::string_view text) const {
    std::vector<std::string> values;
    // Unescaping comes after trimming, so a blank at the edge survives when written as \s and is
    // dropped when written plainly.
    for (std::string_view part : SplitRaw(text)) values.push_back(Unescape(part));
    return values;
  }

  std::vector<ExpectedValue> Expected(std::string_view text) const {
    std::vector<ExpectedValue> values;
    for (std::string_view part : SplitRaw(text)) {
      // Compared before unescaping, while a lone star can still be told from \*, which would
      // become the same text.
      if (part == "*") {
        values.emplace_back(std::nullopt);
      } else {
        values.emplace_back(Unescape(part));
      }
    }
    return values;
  }

  // Values of a packet, which cannot hold a zero byte.
  std::vector<std::string> PacketValues(std::string_view text) const {
    std::vector<std::string> values = Values(text);
    for (const std::string& value : values) {
      if (value.find('\0') != std::string::npos) Fail("a zero byte fits only in a raw body");
    }
    return values;
  }

  // A line without names yields one empty name and fails here, so a list that is returned has at
  // least one entry. ParseScenario relies on this when it takes an empty column list to mean that
  // no columns line has come yet.
  std::vector<std::string> Names(std::string_view text, const char* what) const {
    std::vector<std::string> names = PacketValues(text);
    for (const std::string& name : names) {
      if (name.empty()) Fail(std::string("an empty name in ") + what);
    }
    return names;
  }

 private:
  const std::string& source_;
  int line_;
};

// The first word of `text` and the rest after it, trimmed.
std::pair<std::string_view, std::string_view> Cut(std::string_view text) {
  // `text` must start with a non-blank character, or the first word would be empty.
  const std::size_t end = text.find_first_of(kBlanks);
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), Trim(text.substr(end))};
}

// Cut trims the rest it returns, so several blanks in a row produce no empty words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    auto [word, rest] = Cut(text);
    words.push_back(word);
    text = rest;
  }
  return words;
}

// Holds the checks that need the whole request, because its lines may come in different orders.
// "expect rows 2" may stand before or after the "expect row" lines, and only at the close is it
// known that there were 3 of them, which throws. The error names the line of the request, not that
// of the expectation.
void CheckComplete(const ScenarioRequest& r, const std::string& source) {
  if (r.body == BodyKind::kPacket && r.columns.empty() && !r.rows.empty()) {
    throw ScenarioError(source, r.line, "rows without a columns line");
  }
  const Expectation& e = r.expect;
  if (!e.answer && (e.code || e.columns || e.row_count || e.rows_given || e.or_error)) {
    throw ScenarioError(source, r.line, "'expect none' cannot go with other expectations");
  }
  if (e.row_count && e.rows_given && *e.row_count != e.rows.size()) {
    throw ScenarioError(source, r.line,
                        "'expect rows " + std::to_string(*e.row_count) + "' but " +
                            std::to_string(e.rows.size()) + " 'expect row' lines");
  }
}

// Adds one expect line to the open request. A repeated code, rows or or-error line replaces the
// earlier value, while each row line appends a row.
void Expect(ScenarioRequest& r, std::string_view args, const LineParser& p) {
  auto [what, rest] = Cut(args);
  Expectation& e = r.expect;
  if (what == "none") {
    if (!rest.empty()) p.Fail("'expect none' takes no arguments");
    e.answer = false;
  } else if (what == "code") {
    e.code = p.Number(rest, "the return code");
  } else if (what == "columns") {
    // A row is checked against the columns known when it is read, so columns given later would
    // leave the earlier rows unchecked. Without expected columns a row may have any width.
    if (e.rows_given) p.Fail("'expect columns' after 'expect row'");
    e.columns = p.Names(rest, "expect columns");
  } else if (what == "or-error") {
    e.or_error = p.Number(rest, "the error number");
  } else if (what == "rows") {
    e.row_count = static_cast<std::size_t>(p.NonNegative(rest, "the row count"));
  } else if (what == "row") {
    std::vector<ExpectedValue> row = p.Expected(rest);
    if (e.columns && row.size() != e.columns->size()) {
      p.Fail(std::to_string(row.size()) + " values for " + std::to_string(e.columns->size()) +
             " expected columns");
    }
    e.rows.push_back(std::move(row));
    e.rows_given = true;
  } else {
    p.Fail("unknown expectation '" + std::string(what) +
           "' (none, code, columns, rows, row or or-error expected)");
  }
}

}  // namespace

// The pointers lead into `steps` and go stale when that vector grows or is destroyed.
std::vector<const ScenarioRequest*> Scenario::Requests() const {
  std::vector<const ScenarioRequest*> requests;
  for (const Step& step : steps) {
    if (const auto* r = std::get_if<ScenarioRequest>(&step)) requests.push_back(r);
  }
  return requests;
}

Scenario ParseScenario(std::istream& in, const std::string& source) {
  Scenario scenario;
  ScenarioRequest* open = nullptr;  // the request whose lines follow
  const auto close = [&] {
    if (open != nullptr) CheckComplete(*open, source);
    open = nullptr;
  };
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    const std::string_view line = Trim(text);
    if (line.empty() || line.front() == '#') continue;
    const LineParser p(source, number);
    const auto [keyword, args] = Cut(line);

    if (keyword == "request") {
      close();
      const std::vector<std::string_view> words = Words(args);
      if (words.size() != 3) p.Fail("request needs FUNCTION BRANCH SENDER_ID");
      ScenarioRequest r;
      r.line = number;
      r.function = p.Number(words[0], "the function number");
      r.branch = p.Number(words[1], "the branch number");
      r.sender_id = p.Number(words[2], "the sender id");
      scenario.steps.emplace_back(std::move(r));
      open = &std::get<ScenarioRequest>(scenario.steps.back());
      continue;
    }
    if (keyword == "pause") {
      close();
      scenario.steps.emplace_back(Pause{number, p.NonNegative(args, "the pause")});
      continue;
    }
    if (keyword == "wait") {
      close();
      if (!args.empty()) p.Fail("wait takes no arguments");
      scenario.steps.emplace_back(WaitForAnswers{number});
      continue;
    }
    if (keyword == "await" || keyword == "touch") {
      close();
      if (args.empty()) p.Fail(std::string(keyword) + " needs a file");
      if (keyword == "await") {
        scenario.steps.emplace_back(AwaitFile{number, std::string(args)});
      } else {
        scenario.steps.emplace_back(TouchFile{number, std::string(args)});
      }
      continue;
    }
    if (keyword == "end") {
      if (open == nullptr) p.Fail("end without a request");
      close();
      continue;
    }
    if (open == nullptr) {
      p.Fail("'" + std::string(keyword) +
             "' outside a request (request, pause, wait, await or touch expected)");
    }
    ScenarioRequest& r = *open;
    if (keyword == "columns") {
      if (r.body != BodyKind::kPacket) p.Fail("columns with a 'body' line");
      if (!r.columns.empty()) p.Fail("a second columns line");
      r.columns = p.Names(args, "columns");
    } else if (keyword == "row") {
      if (r.body != BodyKind::kPacket) p.Fail("row with a 'body' line");
      if (r.columns.empty()) p.Fail("row before the columns line");
      std::vector<std::string> row = p.PacketValues(args);
      if (row.size() != r.columns.size()) {
        p.Fail(std::to_string(row.size()) + " values for " + std::to_string(r.columns.size()) +
               " columns");
      }
      r.rows.push_back(std::move(row));
    } else if (keyword == "body") {
      if (!r.columns.empty() || r.body != BodyKind::kPacket) p.Fail("a second body description");
      const auto [kind, rest] = Cut(args);
      if (kind == "none" && rest.empty()) {
        r.body = BodyKind::kNone;
      } else if (kind == "raw") {
        r.body = BodyKind::kRaw;
        r.raw = p.Unescape(rest);
      } else {
        p.Fail("body none or body raw TEXT expected");
      }
    } else if (keyword == "expect") {
      Expect(r, args, p);
    } else {
      p.Fail("unknown statement '" + std::string(keyword) + "'");
    }
  }
  close();
  if (scenario.Requests().empty())
    throw ScenarioError(source, number, "the scenario has no request");
  return scenario;
}

Scenario LoadScenarioFile(const std::string& path) {
  // Binary mode passes the bytes on unchanged on every platform; Trim drops the carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the scenario " + path);
  return ParseScenario(in, path);
}

void ConvertTexts(Scenario& scenario, std::string (*convert)(std::string_view)) {
  for (Step& step : scenario.steps) {
    auto* r = std::get_if<ScenarioRequest>(&step);
    if (r == nullptr) continue;
    for (auto& name : r->columns) name = convert(name);
    for (auto& row : r->rows) {
      for (auto& value : row) value = convert(value);
    }
    if (r->expect.columns) {
      for (auto& name : *r->expect.columns) name = convert(name);
    }
    for (auto& row : r->expect.rows) {
      for (auto& value : row) {
        // A value that matches anything holds no text and has to stay that way, so it is not
        // converted.
        if (value) value = convert(*value);
      }
    }
  }
}

void SubstituteSender(ScenarioRequest& request) {
  static constexpr std::string_view kPlaceholder = "{sender}";
  const std::string id = std::to_string(request.sender_id);
  const auto substitute = [&](std::string& text) {
    // The search goes on after the inserted id, at a place that fits the changed length. With id
    // 1001, "{sender}-{sender}" becomes "1001-{sender}", the search resumes at 4 and finds the
    // second placeholder at 5.
    for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + id.size())) {
      text.replace(at, kPlaceholder.size(), id);
    }
  };
  // Column names and raw bodies are left alone, so a placeholder there goes out as written.
  for (auto& row : request.rows) {
    for (auto& value : row) substitute(value);
  }
  for (auto& row : request.expect.rows) {
    for (auto& value : row) {
      if (value) substitute(*value);
    }
  }
}

}  // namespace arserver
