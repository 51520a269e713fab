// The answer's columns per function: the request writer declares them on the
// request's packer, in this order, and the answer builder appends one value
// per column in the same order for every reply row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// The field names of `func_no`'s answer; for 705 they follow the request's
// query_type, compared as exact text. Empty for a function or 705 query type
// whose answer has no columns.
const std::vector<std::string>& AnswerFieldNames(std::int32_t func_no,
                                                 const std::string& query_type_705 = "");

}  // namespace kestrel
