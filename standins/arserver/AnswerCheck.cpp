/*
 * Compares an answer with its request's Expectation and gathers a text for each difference.
 * CheckAnswer checks the routing tags first, accepts a permitted error answer next, and otherwise
 * goes on to the return code and, where the expectation concerns columns or rows, the decoded
 * body. Optional expectations that are not set are not checked. ValuesMatch decides equality for
 * the cells and for the error_no tests.
 */
#include "AnswerCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "q7sdk/Packet.h"

namespace arserver {
namespace {

// Gives a number only when it uses up the whole text. "12a" and "1e5" yield nothing, the latter
// because the fixed format stops at the e.
std::optional<double> Decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.data();
  // std::from_chars accepts a minus sign but no plus sign.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [ptr, ec] =
      std::from_chars(begin, text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

void CheckRouting(const ScenarioRequest& request, const q7sdk::Message& answer,
                  std::vector<std::string>& out) {
  const struct {
    std::uint16_t tag;
    const char* name;
    std::int32_t expected;
  } routing[] = {{q7sdk::kTagFunction, "function", request.function},
                 {q7sdk::kTagBranch, "branch", request.branch},
                 {q7sdk::kTagSenderId, "sender id", request.sender_id}};
  for (const auto& r : routing) {
    const auto value = answer.FindInteger(r.tag);
    // An absent tag is an empty optional, which never equals a number, so it is reported as
    // missing.
    if (value != r.expected) {
      out.push_back(std::string("the answer's ") + r.name + " is " +
                    (value ? std::to_string(*value) : "missing") + ", the request's " +
                    std::to_string(r.expected));
    }
  }
}

void CheckBody(const Expectation& e, const q7sdk::Packet& body, std::vector<std::string>& out) {
  std::vector<std::string> names;
  for (const q7sdk::Column& c : body.columns) names.push_back(c.name);
  // Names and order must both agree; an extra column in the answer is a difference too.
  if (e.columns && *e.columns != names) {
    out.push_back("columns " + Quoted(Joined(names)) + ", expected " + Quoted(Joined(*e.columns)));
  }
  if (e.row_count && *e.row_count != body.rows.size()) {
    out.push_back(std::to_string(body.rows.size()) + " rows, expected " +
                  std::to_string(*e.row_count));
  }
  if (!e.rows_given) return;
  // A set row_count replaces the number of given rows as the expected size. With row_count 50 and
  // two rows given, 50 rows pass this point and just the first two are compared.
  if (e.rows.size() != body.rows.size() && !e.row_count) {
    out.push_back(std::to_string(body.rows.size()) + " rows, expected " +
                  std::to_string(e.rows.size()));
  }
  // The smaller size keeps the index valid in both lists.
  const std::size_t rows = std::min(e.rows.size(), body.rows.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const auto& expected = e.rows[r];
    const auto& actual = body.rows[r];
    if (expected.size() != actual.size()) {
      out.push_back("row " + std::to_string(r + 1) + " has " + std::to_string(actual.size()) +
                    " values, expected " + std::to_string(expected.size()));
      // Values are paired by position, so rows of different length are not compared cell by cell.
      continue;
    }
    for (std::size_t c = 0; c < actual.size(); ++c) {
      // An expected cell without a value accepts anything.
      if (expected[c] && !ValuesMatch(*expected[c], actual[c])) {
        out.push_back("row " + std::to_string(r + 1) + " " + body.columns[c].name + " " +
                      Quoted(actual[c]) + ", expected " + Quoted(*expected[c]));
      }
    }
  }
}

}  // namespace

bool ValuesMatch(const std::string& expected, const std::string& actual) {
  if (expected == actual) return true;
  const auto a = Decimal(expected);
  const auto b = Decimal(actual);
  // The tolerance is absolute up to 1 and relative above it. For 1000000 it is 0.001, so
  // 1000000.0005 matches; "0.5" and "0.50" match as equal numbers.
  return a && b && std::fabs(*a - *b) <= 1e-9 * std::max({1.0, std::fabs(*a), std::fabs(*b)});
}

bool IsErrorAnswer(const q7sdk::Message& answer) {
  // A missing return code counts as 0 and leaves the decision to the body.
  if (answer.FindInteger(q7sdk::kTagReturnCode).value_or(0) != 0) return true;
  const q7sdk::Message::Value* body = answer.Find(q7sdk::kTagBody);
  if (body == nullptr || body->is_integer) return false;
  try {
    const q7sdk::Packet packet = q7sdk::DecodePacket(body->bytes);
    const int column = packet.ColumnIndex("error_no");
    if (column < 0 || packet.rows.empty()) return false;
    // "0.0" counts as no error, while a text that is not a number counts as one.
    return !ValuesMatch("0", packet.rows[0][static_cast<std::size_t>(column)]);
  } catch (const std::exception&) {
    return false;  // CheckAnswer reports an unreadable body where a body matters
  }
}

// An error answer (error_no, error_info) whose error_no is `error_no`.
static bool IsErrorAnswerWith(const q7sdk::Message& answer, std::int32_t error_no) {
  const q7sdk::Message::Value* body = answer.Find(q7sdk::kTagBody);
  if (body == nullptr || body->is_integer) return false;
  try {
    const q7sdk::Packet packet = q7sdk::DecodePacket(body->bytes);
    const int column = packet.ColumnIndex("error_no");
    // Exactly one row is required here, whereas IsErrorAnswer looks at the first of however many
    // there are. The return code plays no part.
    return column >= 0 && packet.rows.size() == 1 &&
           ValuesMatch(std::to_string(error_no), packet.rows[0][static_cast<std::size_t>(column)]);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> CheckAnswer(const ScenarioRequest& request, const q7sdk::Message& answer) {
  std::vector<std::string> out;
  const Expectation& e = request.expect;
  if (!e.answer) {
    out.push_back("an answer came where none was expected");
    return out;
  }
  CheckRouting(request, answer, out);
  // Coming after CheckRouting, this still returns routing differences; the checks of return code
  // and body are skipped.
  if (e.or_error && IsErrorAnswerWith(answer, *e.or_error)) return out;
  // An answer without the tag therefore satisfies an expected code of 0.
  const std::int32_t code = answer.FindInteger(q7sdk::kTagReturnCode).value_or(0);
  if (e.code && *e.code != code) {
    out.push_back("return code " + std::to_string(code) + ", expected " + std::to_string(*e.code));
  }
  // With no expectation about the body, a missing or unreadable one goes unreported.
  if (!e.columns && !e.row_count && !e.rows_given) return out;
  const q7sdk::Message::Value* body = answer.Find(q7sdk::kTagBody);
  if (body == nullptr || body->is_integer) {
    out.push_back("the answer has no body");
    return out;
  }
  try {
    // Decoding finishes before CheckBody starts, so a body that cannot be decoded adds just the
    // one text from the handler.
    CheckBody(e, q7sdk::DecodePacket(body->bytes), out);
  } catch (const std::exception& error) {
    out.push_back(std::string("the answer's body cannot be read: ") + error.what());
  }
  return out;
}

}  // namespace arserver
