// Compares an answer with what its request expects.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "Scenario.h"
#include "q7sdk/Message.h"

namespace arserver {

// What differs, one text per difference (values as they came, in the wire's
// encoding); empty when the answer is as expected.
std::vector<std::string> CheckAnswer(const ScenarioRequest& request, const q7sdk::Message& answer);

// True when the answer reports an error: a return code other than 0, or a
// body whose column error_no holds something other than 0 in its first row.
bool IsErrorAnswer(const q7sdk::Message& answer);

// True when the texts are equal or both are decimal numbers of equal value.
bool ValuesMatch(const std::string& expected, const std::string& actual);

}  // namespace arserver
