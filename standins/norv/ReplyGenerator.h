// What the simulated client answers to one request record: the reply records
// for the answer file and the target file, computed from the record, the
// account's entry and the business date only, so that a test or a scenario
// can compute the expected answer. The rules (README.md has them with
// examples), for sender id S (the request's WBZDYXH), row r from 1 and value
// position n from 0:
//
//   float value       FloatValue(S, r, n) = S + r / 100 + n / 10000, written
//                     with four decimals: "S.rrnn" ("1002.0301" for S 1002, r 3,
//                     n 1), so an expectation can be written as "{sender}.0301"
//   "4" value 11      20270100 + r (an integer: the back date)
//   value count       by query type: "0" 2, "1" 1, "104" 5, "605" 10, "606" 9,
//                     "607" 2, "608" 25, "609" 2, "2" 2, "3" 2, "4" 12, any other 25;
//                     the account's values=N cuts every list to N
//   rows              "4": the account's rows (3 unless set), at most QQHS when
//                     QQHS > 0; every other query type one row; rows=0 gives one
//                     record with YDZS 0 and no values
//   row columns       RQ the business date, LSH/HYBH/DWC/SQBH "S-r" (HYBH with
//                     "HT" before it), ZQDM the request's or 600000 + r when it is
//                     blank, JYSC the request's or "1", GDDM/YYBDM/ZJZH/TCBH the
//                     request's, TCLX the request's as an integer, FZLX "1" when
//                     WTFX is "{" else "0", ZT "2" for odd r else "0"
//   "103"             the target file gets, for each security (the request's
//                     ZQDM alone, or securities 600000 + r for r = 1..rows when it
//                     is blank) the records of kinds 1, 2 and 3 with the values
//                     kind | FloatValue(S, r, kind) | 0 | 20271200 + r and ZT as
//                     above; YDZS is their count; then the answer file gets the
//                     acknowledgement (CXLX "103", YDZS the same count). With
//                     rows=0 one target record of kind "0" and YDZS 0.
//   refusals          an unknown account: SBDM 101; a wrong password: SBDM 102;
//                     an account with error=CODE:TEXT: that code and text; each
//                     one answer-file record with YDZS 0 and no values.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "norv/Accounts.h"
#include "norv/RequestRecord.h"

namespace kestrel::norv {

inline constexpr std::int32_t kUnknownAccountCode = 101;
inline constexpr std::int32_t kWrongPasswordCode = 102;

struct TReplyRecord {
  std::int32_t SBDM = 0;  // answer file only
  std::string SBYY;       // answer file only
  std::string CXLX;
  std::int32_t WBZDYXH = 0;
  std::int32_t YDZS = 0;
  std::vector<std::string> Values;  // joined with "|" into TSBS and TSBS2
  std::vector<std::pair<const char*, std::string>> Texts;
  std::vector<std::pair<const char*, std::int32_t>> Integers;
};

enum class TOutcome { kAnswered, kErrorReply, kUnknownAccount, kWrongPassword };

struct TExecution {
  TOutcome Outcome = TOutcome::kAnswered;
  // The target file's records are written first, so that they are there when
  // the task sees the acknowledgement in the answer file.
  std::vector<TReplyRecord> Target;
  std::vector<TReplyRecord> Answer;
  // When non-zero, hold the lock of the first record that the task marks
  // (the first target record of a "103", else the first answer record).
  std::uint32_t HoldLockMs = 0;
};

struct TExecutionContext {
  const TAccounts* Accounts = nullptr;
  std::string Key;  // the scramble key shared with the task
  std::int32_t BusinessDate = 0;
};

TExecution Execute(const TRequestRecord& request, const TExecutionContext& context);

// REQUIRES: 1 <= row <= 99, 0 <= position <= 99.
std::string FloatValue(std::int32_t sender_id, int row, int position);
// How many values a reply of `query_type` carries before an account's cut.
int ValueCount(const std::string& query_type);

}  // namespace kestrel::norv
