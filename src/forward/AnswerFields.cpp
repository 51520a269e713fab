/*
 * Holds the column names of each answer in two constant maps, one keyed by function number and
 * one, for 705, by the request's query type. AnswerFieldNames picks the map and returns a
 * reference to the stored list, or to a shared empty list when the key is unknown. The order
 * within a list matters, because values are matched to columns by place. The tables in
 * AnswerTables.cpp repeat the same names in the same order, so a change here has to be made there
 * too.
 */
#include "forward/AnswerFields.h"

#include <map>
#include <utility>

namespace kestrel {
namespace {

using Names = std::vector<std::string>;

// Built on the first call and kept until the program ends, so references into it stay valid. 705
// has no entry, as its columns depend on more than the function number.
const std::map<std::int32_t, Names>& FunctionFields() {
  static const std::map<std::int32_t, Names> fields = {
      {701, {"enable_amount", "transmit_amount"}},
      {702, {"enable_amount"}},
      {703, {"enable_amount"}},
      {706, {"init_date",           "serial_no",
             "report_no",           "exchange_type",
             "stock_account",       "stock_code",
             "stock_name",          "business_amount",
             "business_price",      "debit_balance",
             "debit_amount",        "debit_interest",
             "debit_rate",          "debit_return_interest",
             "debit_return_amount", "real_drop_interest",
             "real_drop_amount",    "back_date",
             "open_date",           "debit_name",
             "debit_type",          "compact_id",
             "used_bail_balance",   "cashgroup_prop",
             "position_str",        "slo_income",
             "positionid"}},
      {714, {"stock_code", "exchange_type", "assure_ratio", "assure_status", "end_date"}},
      {715, {"stock_code", "exchange_type", "finance_status", "bail_ratio", "end_date"}},
      {716, {"stock_code", "exchange_type", "shortsell_status", "bail_ratio", "end_date"}},
      {720,
       {"init_date",
        "serial_no",
        "report_no",
        "exchange_type",
        "stock_account",
        "stock_code",
        "clear_balance",
        "debit_balance",
        "debit_interest",
        "debit_rate",
        "debit_return_balance",
        "debit_return_interest",
        "debit_type",
        "back_date",
        "real_drop_balance",
        "real_drop_interest",
        "used_bail_balance",
        "compact_id",
        "fin_income",
        "position_str",
        "cashgroup_prop",
        "positionid"}},
      {721, {"fund_asset",           "market_value",        "assure_asset",
             "total_debit",          "fetch_balance",       "per_assurescale_value",
             "enable_bail_balance",  "used_bail_balance",   "assure_enbuy_balance",
             "slo_enrepaid_balance", "fin_max_quota",       "fin_enable_quota",
             "fin_used_quota",       "fin_compact_balance", "fin_compact_interest",
             "fin_income",           "slo_max_quota",       "slo_enable_quota",
             "slo_used_quota",       "slo_compact_balance", "slo_compact_interest",
             "slo_income",           "enable_out_asset",    "fin_enbuy_balance",
             "fin_enrepaid_balance"}},
      {722, {"fin_year_rate", "slo_year_rate"}},
  };
  return fields;
}

// 705 by its request's query_type; "vaild_balance" is the field's name as the
// server knows it.
const std::map<std::string, Names>& QueryTypeFields705() {
  // The keys are the request's types, not the reply's: "5" here is "605" in a reply. "1" and "104"
  // share a column name, although AnswerTables.cpp fills it from value 0 for one and value 4 for
  // the other.
  static const std::map<std::string, Names> fields = {
      {"0", {"enable_balance", "enable_turnout_amount"}},
      {"1", {"acc_assure_ratio"}},
      {"5",
       {"fund_asset", "total_debit", "finance_debit", "shortsell_debit", "credit_balance",
        "total_enable_quota", "finance_enable_balance", "shortsell_enable_balance", "total_asset",
        "vaild_balance"}},
      {"6",
       {"credit_balance", "fund_asset", "self_market_value_assure", "interest_debit",
        "shortsell_get_balance", "finance_profit", "shortsell_profit", "finance_bail_balance",
        "shortsell_bail_balance"}},
      {"7", {"finance_max_quota", "shortsell_max_quota"}},
      {"104", {"acc_assure_ratio"}},
  };
  return fields;
}

// A lasting object for the not-found case; a reference to a temporary list would dangle once the
// function returned.
const Names kNone;

}  // namespace

const std::vector<std::string>& AnswerFieldNames(std::int32_t func_no,
                                                 const std::string& query_type_705) {
  if (func_no == 705) {
    auto it = QueryTypeFields705().find(query_type_705);
    // Both branches are const lvalues of one type, so the result binds to the stored list without
    // a copy.
    return it == QueryTypeFields705().end() ? kNone : it->second;
  }
  // The query type plays no part from here on.
  auto it = FunctionFields().find(func_no);
  return it == FunctionFields().end() ? kNone : it->second;
}

}  // namespace kestrel
