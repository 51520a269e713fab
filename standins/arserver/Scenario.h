// A scenario: the requests the AR server simulator sends and what it expects
// back, read from a line-based text file (the format is ScenarioFormat(),
// also in README.md and in the tool's --help).
//
// Thread safety: plain values; the parser keeps no state.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace arserver {

// A value of an expected answer row; none matches any value ("*").
using ExpectedValue = std::optional<std::string>;

struct Expectation {
  bool answer = true;                               // false: "expect none"
  std::optional<std::int32_t> code;                 // "expect code N"
  std::optional<std::vector<std::string>> columns;  // "expect columns ..."
  std::optional<std::size_t> row_count;             // "expect rows N"
  std::vector<std::vector<ExpectedValue>> rows;     // "expect row ..." lines
  bool rows_given = false;                          // at least one "expect row"
  // "expect or-error N": an error answer whose error_no is N is right too.
  std::optional<std::int32_t> or_error;
};

enum class BodyKind { kPacket, kNone, kRaw };

struct ScenarioRequest {
  int line = 0;  // of its "request" line
  std::int32_t function = 0;
  std::int32_t branch = 0;
  std::int32_t sender_id = 0;
  BodyKind body = BodyKind::kPacket;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string raw;  // the tag 8 bytes of "body raw"
  Expectation expect;
};

struct Pause {
  int line = 0;
  std::int32_t ms = 0;
};

struct WaitForAnswers {
  int line = 0;
};

// "await FILE": waits until the file exists, so that a test can hold the
// requests back until it has made the state they must meet.
struct AwaitFile {
  int line = 0;
  std::string path;
};

// "touch FILE": creates the file, so that a test learns that every request
// before it has been sent.
struct TouchFile {
  int line = 0;
  std::string path;
};

using Step = std::variant<ScenarioRequest, Pause, WaitForAnswers, AwaitFile, TouchFile>;

struct Scenario {
  std::vector<Step> steps;

  std::vector<const ScenarioRequest*> Requests() const;
};

class ScenarioError : public std::runtime_error {
 public:
  ScenarioError(const std::string& source, int line, const std::string& what)
      : std::runtime_error(source + ":" + std::to_string(line) + ": " + what) {}
};

// Reads a scenario; `source` names it in errors ("file:line: what").
Scenario ParseScenario(std::istream& in, const std::string& source);
Scenario LoadScenarioFile(const std::string& path);

// Every name and value of the scenario passed through `convert`; raw bodies
// stay as they are.
void ConvertTexts(Scenario& scenario, std::string (*convert)(std::string_view));

// Replaces "{sender}" in the request's row values and expected values by its sender id.
void SubstituteSender(ScenarioRequest& request);

// The format description, for --help and the README.
const char* ScenarioFormat();

}  // namespace arserver
