// TResponseData: one reply record of the answer or target file turned into
// values. A reader allocates it, a record reader fills it, the matcher
// releases it. A member that the record's query type does not read stays 0
// or empty.
//
// Thread safety: a record belongs to one thread at a time (the reader, then
// ReplyQueue, then the matcher).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "forward/RequestMemory.h"

namespace kestrel {

// Value positions of a reply's value list that are read as floats (0..24).
inline constexpr int kReplyFloatCount = 25;

struct TResponseData : TRequestMemoryRecord {
  std::int32_t RecNum = 0;  // the record's number in its file
  std::int32_t SendId = 0;  // WBZDYXH
  // WBZDYXH was not a whole decimal number (blank, "1e3", "abc"): the reply
  // has no request.
  bool SendIdUnknown = false;
  std::int32_t AnswerCount = 0;  // YDZS
  std::string QueryType;         // CXLX
  std::int32_t ErrorCode = 0;    // SBDM (answer file only)
  std::string ErrorMessage;      // SBYY (answer file only)
  std::string TargetKind;        // value 0 of a target-file record
  // Where the record was read, so that an unusable one is marked in its own
  // file.
  bool FromTargetFile = false;
  // Which of the path's files it was read from (TReplyFileGenerations).
  std::int32_t FileGeneration = 0;

  // Value n of the value list read as float, at position n.
  std::array<double, kReplyFloatCount> Floats{};
  std::int32_t BackDate = 0;  // value 11 read as integer (query type "4")

  // Answer-file columns.
  std::int32_t InitDate = 0;       // RQ
  std::string SerialNo;            // LSH
  std::string ExchangeType;        // JYSC (both files)
  std::string StockAccount;        // GDDM
  std::string StockCode;           // ZQDM (both files)
  std::string DebitType;           // FZLX
  std::int32_t CashgroupProp = 0;  // TCLX
  std::string PositionId;          // TCBH
  std::string CompactId;           // HYBH
  std::string ReportNo;            // SQBH (query types 7 to 10)
  std::string PositionStr;         // DWC (query types 11, 12, 13, 101)

  // Target-file values, by the record's target kind.
  double AssureRatio = 0;       // kind "1": value 1
  double BailRatio = 0;         // kinds "2" and "3": value 1
  std::int32_t EndDate = 0;     // value 3
  std::string AssureStatus;     // kind "1": "1" when ZT is "2", else "0"
  std::string FinanceStatus;    // kind "2"
  std::string ShortsellStatus;  // kind "3"
};

}  // namespace kestrel
