// The answer tables: for each function, the answer's fields in order, how
// each value is put on the packer and where it comes from in a reply record.
// The request writer declares a request's columns with DeclareAnswerFields;
// the matcher appends one row per reply record with AppendAnswerRow.
//
// Thread safety: the tables are constant; AppendAnswerRow uses only the
// packer it is given.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "forward/ResponseData.h"
#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

enum class TPutKind { kFloat, kInteger, kText };

// A value that no reply carries: 0, or the empty text, by the put kind.
struct TNoValue {};
// Value n of the record's value list read as float (TResponseData::Floats).
struct TValueAt {
  int position;
};
using TValueSource = std::variant<TNoValue, TValueAt, double TResponseData::*,
                                  std::int32_t TResponseData::*, std::string TResponseData::*>;

struct TAnswerColumn {
  const char* field;
  TPutKind put;
  TValueSource source;
};
using TAnswerColumns = std::vector<TAnswerColumn>;

// The columns whose values a reply adds to the answer of `func_no`, or null
// when it adds none: for 705 chosen by the reply's query type, for 714, 715
// and 716 only for a reply of target kind "1", "2" and "3".
const TAnswerColumns* AnswerColumnsFor(std::int32_t func_no, const TResponseData& reply);

// The columns of the answer as the request declares them (for 705 by the
// request's query_type); null when it has none.
const TAnswerColumns* DeclaredAnswerColumns(std::int32_t func_no,
                                            const std::string& query_type_705 = "");

// The reply query type that a 705 request of `query_type` is answered with;
// empty when its answer has no columns.
std::string ReplyQueryType705(const std::string& query_type);

// Declares on the packer the declared columns of `func_no`'s answer, in
// order, each as text of width 255 and scale 4; none when it has none.
// Declares each of the columns; none when `columns` is null.
void DeclareAnswerColumns(IR4Packer& packer, const TAnswerColumns* columns);
void DeclareAnswerFields(IR4Packer& packer, std::int32_t func_no,
                         const std::string& query_type_705 = "");

// Appends one value per column to the packer's current row. Raises
// std::logic_error for a source that the put kind cannot take (a table fault).
void AppendAnswerRow(IR4Packer& packer, const TAnswerColumns& columns, const TResponseData& reply);

}  // namespace kestrel
