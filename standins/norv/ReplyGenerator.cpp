/*
 * Computes the reply records for one request and returns them in a TExecution, without opening a
 * file. Execute checks the account, then the password, then the account's configured error, and
 * the first check that fails ends in a single refusal record. A request that passes takes either
 * the "103" path, which fills both the target and the answer list, or the row path, which fills
 * the answer list alone. Nothing computed for one request is kept for the next.
 */
#include "norv/ReplyGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "norv/PasswordDescramble.h"
#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// The row number is added to these bases: row 3 gives 20270103 here, 20271203 from the end date
// base and security 600003.
constexpr std::int32_t kBackDateBase = 20270100;
constexpr std::int32_t kEndDateBase = 20271200;
constexpr int kFirstGeneratedSecurity = 600000;

std::string RowKey(std::int32_t sender_id, int row) {
  return std::to_string(sender_id) + "-" + std::to_string(row);
}

std::string SecurityOf(const TRequestRecord& request, int row) {
  return request.ZQDM.empty() ? std::to_string(kFirstGeneratedSecurity + row) : request.ZQDM;
}

std::string ExchangeOf(const TRequestRecord& request) {
  return request.JYSC.empty() ? "1" : request.JYSC;
}

std::string StatusOf(int row) { return row % 2 == 1 ? "2" : "0"; }

TReplyRecord Header(const TRequestRecord& request, const std::string& query_type,
                    std::int32_t count) {
  TReplyRecord r;
  r.CXLX = query_type;
  r.WBZDYXH = request.WBZDYXH;
  r.YDZS = count;
  return r;
}

// Only shortens the list: a limit above its length, or no limit, leaves it as it is.
void CutValues(TReplyRecord& record, const TAccount& account) {
  if (account.values && record.Values.size() > static_cast<std::size_t>(*account.values)) {
    record.Values.resize(static_cast<std::size_t>(*account.values));
  }
}

TReplyRecord AnswerRow(const TRequestRecord& request, const TAccount& account,
                       const TExecutionContext& context, int row, int rows) {
  TReplyRecord r = Header(request, request.CXLX, rows);
  const int count = ValueCount(request.CXLX);
  for (int n = 0; n < count; ++n) {
    const bool back_date = request.CXLX == "4" && n == 11;
    r.Values.push_back(back_date ? std::to_string(kBackDateBase + row)
                                 : FloatValue(request.WBZDYXH, row, n));
  }
  // Cutting after the loop keeps each value at its own position; for type "4" a limit below 12
  // also drops the back date, which is the last value.
  CutValues(r, account);
  const std::string key = RowKey(request.WBZDYXH, row);
  r.Texts = {{"LSH", key},
             {"HYBH", "HT" + key},
             {"DWC", key},
             {"SQBH", key},
             {"ZQDM", SecurityOf(request, row)},
             {"JYSC", ExchangeOf(request)},
             {"GDDM", request.GDDM},
             {"YYBDM", request.YYBDM},
             {"ZJZH", request.ZJZH},
             {"TCBH", request.TCBH},
             {"FZLX", request.WTFX == "{" ? "1" : "0"},
             {"ZT", StatusOf(row)},
             {"BZ", "0"},
             {"HYLB", "0"},
             {"BZZD", "0"}};
  r.Integers = {{"RQ", context.BusinessDate},
                {"TCLX", static_cast<std::int32_t>(std::atoi(request.TCLX.c_str()))}};
  return r;
}

TExecution Refusal(const TRequestRecord& request, TOutcome outcome, std::int32_t code,
                   const std::string& text, std::uint32_t hold_lock_ms) {
  TExecution e;
  e.Outcome = outcome;
  TReplyRecord r = Header(request, request.CXLX, 0);
  r.SBDM = code;
  r.SBYY = text;
  e.Answer.push_back(std::move(r));
  e.HoldLockMs = hold_lock_ms;
  return e;
}

void AnswerTargetQuery(const TRequestRecord& request, const TAccount& account, TExecution& e) {
  // With rows=0 there is nothing to report even when the request names a security; otherwise a
  // named security counts as one, whatever the account's rows. With rows=2 and a blank ZQDM the
  // count is 3 * 2 = 6, carried by each target record and by the acknowledgement.
  const int securities = account.rows == 0 ? 0 : (request.ZQDM.empty() ? account.rows : 1);
  const std::int32_t count = 3 * securities;
  for (int row = 1; row <= securities; ++row) {
    for (int kind = 1; kind <= 3; ++kind) {
      TReplyRecord r = Header(request, "103", count);
      // The kind doubles as the value position: sender 1002, row 1, kind 2 gives "1002.0102".
      r.Values = {std::to_string(kind), FloatValue(request.WBZDYXH, row, kind), "0",
                  std::to_string(kEndDateBase + row)};
      CutValues(r, account);
      r.Texts = {
          {"ZQDM", SecurityOf(request, row)}, {"JYSC", ExchangeOf(request)}, {"ZT", StatusOf(row)}};
      e.Target.push_back(std::move(r));
    }
  }
  if (securities == 0) {
    TReplyRecord r = Header(request, "103", 0);
    r.Values = {"0"};
    r.Texts = {{"ZQDM", request.ZQDM}, {"JYSC", ExchangeOf(request)}, {"ZT", "0"}};
    e.Target.push_back(std::move(r));
  }
  e.Answer.push_back(Header(request, "103", count));
}

}  // namespace

int ValueCount(const std::string& query_type) {
  static const std::map<std::string, int> counts = {
      {"0", 2},    {"1", 1},   {"104", 5}, {"605", 10}, {"606", 9}, {"607", 2},
      {"608", 25}, {"609", 2}, {"2", 2},   {"3", 2},    {"4", 12},
  };
  const auto found = counts.find(query_type);
  return found == counts.end() ? 25 : found->second;
}

std::string FloatValue(std::int32_t sender_id, int row, int position) {
  // Keeps the last two digits: 7 becomes "07", but 100 would become "00", hence the limit of 99 on
  // row and position.
  const auto two_digits = [](int v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
  };
  return std::to_string(sender_id) + "." + two_digits(row) + two_digits(position);
}

TExecution Execute(const TRequestRecord& request, const TExecutionContext& context) {
  const TAccount* account = context.Accounts->Find(request.ZJZH);
  if (account == nullptr) {
    return Refusal(request, TOutcome::kUnknownAccount, kUnknownAccountCode,
                   GBK("资金账号[") + request.ZJZH + GBK("]不存在"), 0);
  }
  // Text that cannot be decoded and a password that differs get the same refusal, so a key unlike
  // the task's shows up here as wrong passwords.
  const auto password = DescramblePassword(request.ZJZHMM, context.Key);
  if (!password || *password != account->password) {
    return Refusal(request, TOutcome::kWrongPassword, kWrongPasswordCode,
                   GBK("资金账号[") + request.ZJZH + GBK("]密码错误"), account->hold_lock_ms);
  }
  // Tested after the password, so a request with a wrong one gets code 102 and not the account's
  // own error.
  if (account->error_code != 0) {
    return Refusal(request, TOutcome::kErrorReply, account->error_code, account->error_text,
                   account->hold_lock_ms);
  }
  TExecution e;
  e.HoldLockMs = account->hold_lock_ms;
  if (request.CXLX == "103") {
    AnswerTargetQuery(request, *account, e);
    return e;
  }
  int rows = 1;
  // QQHS can lower the row count but not raise it: with rows=3, QQHS 2 gives 2 rows, while 5 or 0
  // gives 3.
  if (request.CXLX == "4") {
    rows = account->rows;
    if (request.QQHS > 0) rows = std::min(rows, static_cast<int>(request.QQHS));
  } else if (account->rows == 0) {
    rows = 0;
  }
  if (rows == 0) {
    e.Answer.push_back(Header(request, request.CXLX, 0));
    return e;
  }
  for (int row = 1; row <= rows; ++row) {
    e.Answer.push_back(AnswerRow(request, *account, context, row, rows));
  }
  return e;
}

}  // namespace kestrel::norv
