// One record of the request file as the simulated client reads it: the
// columns a query needs, read from the current record of an open file.
//
// Thread safety: plain values; ReadRequestRecord uses the caller's file.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/ZtDBF.h"

namespace kestrel::norv {

// The request file's column where the client notes that it has executed a
// record (the task never writes it), and its value.
inline constexpr char kExecutedColumn[] = "CLBZ";
inline constexpr char kExecutedMark[] = "1";

struct TRequestRecord {
  std::int32_t RecNo = 0;
  std::string CXLX;          // query type
  std::string YYBDM;         // branch
  std::string ZJZH;          // fund account
  std::string ZJZHMM;        // scrambled password
  std::string WTFX;          // direction
  std::string ZQDM;          // stock code
  std::string JYSC;          // exchange
  std::string GDDM;          // stock account
  std::string TCLX;          // cash group property (an integer as text)
  std::string TCBH;          // position id
  std::int32_t QQHS = 0;     // rows asked for
  std::int32_t WBZDYXH = 0;  // the request's sequence number
  bool Executed = false;     // CLBZ set
};

// REQUIRES: `dbf` is open on a request file and positioned on a record.
// Raises the engine's error when a column is missing.
TRequestRecord ReadRequestRecord(TZtDBF& dbf);

}  // namespace kestrel::norv
