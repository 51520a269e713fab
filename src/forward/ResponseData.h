// TResponseData: one reply record of the answer or target file turned into
// values. A reader allocates it, a record reader fills it, the matcher
// releases it.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

struct TResponseData {
  std::int32_t RecNum = 0;       // the record's number in its file
  std::int32_t SendId = 0;       // WBZDYXH
  std::int32_t AnswerCount = 0;  // YDZS
  std::string QueryType;         // CXLX
  std::int32_t ErrorCode = 0;    // SBDM (answer file only)
  std::string ErrorMessage;      // SBYY (answer file only)
  std::string TargetKind;        // value 0 of a target-file record
  // The values each query type reads come with the record readers.
};

}  // namespace kestrel
