// The request mappings: one request row in, one record of the request file
// out. The eleven functions differ only in the columns they write, the query
// type code in CXLX and how they derive the direction WTFX, so each is one
// line of a table (TRequestMapping) read by one routine (DealFunc).
//
// Thread safety: the request writer's thread alone calls DealFunc; it uses
// the request file object, reads PriceTypes and Config, and queues log lines.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/DataDefineUnit.h"
#include "forward/TaskState.h"
#include "messaging/Q7SDKInterfaces.h"

namespace kestrel {

enum class TDirectionSource {
  kNone,              // WTFX stays blank
  kEntrustDirection,  // the request's c_entrust_direction
  kEntrustType,       // from the request's entrust_type (702)
  kFixed,             // the mapping's FixedDirection
};

enum class TPriceSource {
  kNone,      // WTJG and WTJGLX stay blank
  kOrder,     // WTJG from entrust_price, WTJGLX the converted price type
  kTypeZero,  // WTJGLX "0", WTJG blank (705)
};

struct TRequestMapping {
  std::int32_t FuncNo;
  const char* Name;         // the mapping's name in its error line
  std::int32_t WriterStep;  // the request writer's step while it runs
  const char* QueryType;    // CXLX; nullptr: from the request's query_type (705)
  TDirectionSource Direction;
  const char* FixedDirection;  // WTFX for kFixed
  bool StockCode;              // ZQDM from stock_code
  TPriceSource Price;
  bool CashGroup;    // TCLX from cashgroup_prop (integer)
  bool PositionId;   // TCBH from positionid
  bool History;      // DWC, QQHS, KSRQ, JSRQ (706, 720)
  bool AppendFirst;  // nothing is read before Append (705)
};

// The mapping of `func_no`, or nullptr when the function has none.
const TRequestMapping* FindRequestMapping(std::int32_t func_no);

// Appends and posts one record for the current row of `request` into
// `request_file.Dbf`, with `sender_id` in WBZDYXH; leaves the row where it
// is. 0 when the record was posted; otherwise -1 after the error line
// "<Name> 发生未知异常ErrCode=<step>, ErrMsg=<message>" (category "error"),
// the step telling how far it got: 0 up to and including Append, 1 while
// reading fields and writing columns, 2 in Post; `error`, when given, gets
// the message. Never raises.
std::int32_t DealFunc(TTaskState& task, const TRequestMapping& mapping, std::int32_t sender_id,
                      IR4UnPacker& request, TDbfOpt& request_file, std::string* error = nullptr);

}  // namespace kestrel
