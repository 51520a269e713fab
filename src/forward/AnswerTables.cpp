#include "forward/AnswerTables.h"

#include <map>
#include <stdexcept>

namespace kestrel {
namespace {

using R = TResponseData;
constexpr TPutKind kFloat = TPutKind::kFloat;
constexpr TPutKind kInteger = TPutKind::kInteger;
constexpr TPutKind kText = TPutKind::kText;
constexpr TNoValue kNone;
// Wraps the zero-based position in its own type, so that the variant can tell it from the other
// sources.
constexpr TValueAt V(int position) { return TValueAt{position}; }

// Both columns take value 1, so a row carries the same number twice; no column here uses value 0.
const TAnswerColumns k701 = {
    {"enable_amount", kFloat, V(1)},
    {"transmit_amount", kFloat, V(1)},
};
const TAnswerColumns k702 = {{"enable_amount", kFloat, V(1)}};

// 705 by the reply's query type.
const std::map<std::string, TAnswerColumns>& Tables705() {
  // Each position must be one that ReadAnswerRecord.cpp reads for the same type: "104" reads only
  // value 4 and its column takes V(4), while "1" reads and takes value 0.
  static const std::map<std::string, TAnswerColumns> tables = {
      {"0", {{"enable_balance", kFloat, V(0)}, {"enable_turnout_amount", kFloat, V(1)}}},
      {"1", {{"acc_assure_ratio", kFloat, V(0)}}},
      {"104", {{"acc_assure_ratio", kFloat, V(4)}}},
      {"605",
       {{"fund_asset", kFloat, V(0)},
        {"total_debit", kFloat, V(1)},
        {"finance_debit", kFloat, V(2)},
        {"shortsell_debit", kFloat, V(3)},
        {"credit_balance", kFloat, V(4)},
        {"total_enable_quota", kFloat, V(5)},
        {"finance_enable_balance", kFloat, V(6)},
        {"shortsell_enable_balance", kFloat, V(7)},
        {"total_asset", kFloat, V(8)},
        {"vaild_balance", kFloat, V(9)}}},
      {"606",
       {{"credit_balance", kFloat, V(0)},
        {"fund_asset", kFloat, V(1)},
        {"self_market_value_assure", kFloat, V(2)},
        {"interest_debit", kFloat, V(3)},
        {"shortsell_get_balance", kFloat, V(4)},
        {"finance_profit", kFloat, V(5)},
        {"shortsell_profit", kFloat, V(6)},
        {"finance_bail_balance", kFloat, V(7)},
        {"shortsell_bail_balance", kFloat, V(8)}}},
      {"607", {{"finance_max_quota", kFloat, V(0)}, {"shortsell_max_quota", kFloat, V(1)}}},
  };
  return tables;
}

// The 705 request's query_type and the reply query type that answers it.
const std::map<std::string, std::string>& ReplyTypes705() {
  // A type that is not a key here declares no columns, even when Tables705 knows it: a request of
  // type "605" gets none, while "5" gets the ten columns of "605".
  static const std::map<std::string, std::string> types = {
      {"0", "0"}, {"1", "1"}, {"104", "104"}, {"5", "605"}, {"6", "606"}, {"7", "607"},
  };
  return types;
}

// The kNone columns have to stay in the table: each still puts a 0 or an empty text, and without
// it every later value would land one column too early. Values 3, 6 and 10 are not used here.
const TAnswerColumns k706 = {
    {"init_date", kInteger, &R::InitDate},
    {"serial_no", kText, &R::SerialNo},
    {"report_no", kText, &R::ReportNo},
    {"exchange_type", kText, &R::ExchangeType},
    {"stock_account", kText, &R::StockAccount},
    {"stock_code", kText, &R::StockCode},
    {"stock_name", kText, kNone},
    {"business_amount", kFloat, kNone},
    {"business_price", kFloat, kNone},
    {"debit_balance", kFloat, V(0)},
    {"debit_amount", kFloat, V(1)},
    {"debit_interest", kFloat, V(2)},
    {"debit_rate", kFloat, kNone},
    {"debit_return_interest", kFloat, V(4)},
    {"debit_return_amount", kFloat, V(5)},
    {"real_drop_interest", kFloat, V(7)},
    {"real_drop_amount", kFloat, V(8)},
    {"back_date", kInteger, &R::BackDate},
    {"open_date", kInteger, kNone},
    {"debit_name", kText, kNone},
    {"debit_type", kText, &R::DebitType},
    {"compact_id", kText, &R::CompactId},
    {"used_bail_balance", kFloat, kNone},
    {"cashgroup_prop", kInteger, &R::CashgroupProp},
    {"position_str", kText, &R::PositionStr},
    {"slo_income", kFloat, V(9)},
    {"positionid", kText, &R::PositionId},
};

// Reads the same value list as k706 but picks other positions, so the two tables cannot share
// entries: value 3 is used only here and value 1 only there, and the income column takes value 10
// instead of 9.
const TAnswerColumns k720 = {
    {"init_date", kInteger, &R::InitDate},
    {"serial_no", kText, &R::SerialNo},
    {"report_no", kText, &R::ReportNo},
    {"exchange_type", kText, &R::ExchangeType},
    {"stock_account", kText, &R::StockAccount},
    {"stock_code", kText, &R::StockCode},
    {"clear_balance", kFloat, kNone},
    {"debit_balance", kFloat, V(0)},
    {"debit_interest", kFloat, V(2)},
    {"debit_rate", kFloat, kNone},
    {"debit_return_balance", kFloat, V(3)},
    {"debit_return_interest", kFloat, V(4)},
    {"debit_type", kText, &R::DebitType},
    {"back_date", kInteger, &R::BackDate},
    {"real_drop_balance", kFloat, V(6)},
    {"real_drop_interest", kFloat, V(7)},
    {"used_bail_balance", kFloat, kNone},
    {"compact_id", kText, &R::CompactId},
    {"fin_income", kFloat, V(10)},
    {"position_str", kText, &R::PositionStr},
    {"cashgroup_prop", kInteger, &R::CashgroupProp},
    {"positionid", kText, &R::PositionId},
};

// Value n for the n-th field.
TAnswerColumns InOrderOfValues(const std::vector<const char*>& fields) {
  TAnswerColumns columns;
  for (std::size_t n = 0; n < fields.size(); ++n) {
    // Only the pointer is stored, so the names must outlive the table, as string literals do.
    columns.push_back({fields[n], kFloat, V(static_cast<int>(n))});
  }
  return columns;
}

// The place in this list is the position of the value: fund_asset takes value 0 and
// fin_enrepaid_balance value 24. Inserting a name in the middle shifts the source of every name
// after it.
const TAnswerColumns k721 = InOrderOfValues({
    "fund_asset",           "market_value",        "assure_asset",
    "total_debit",          "fetch_balance",       "per_assurescale_value",
    "enable_bail_balance",  "used_bail_balance",   "assure_enbuy_balance",
    "slo_enrepaid_balance", "fin_max_quota",       "fin_enable_quota",
    "fin_used_quota",       "fin_compact_balance", "fin_compact_interest",
    "fin_income",           "slo_max_quota",       "slo_enable_quota",
    "slo_used_quota",       "slo_compact_balance", "slo_compact_interest",
    "slo_income",           "enable_out_asset",    "fin_enbuy_balance",
    "fin_enrepaid_balance",
});

// This table and the next two take nothing from Floats; every column names a member of the record.
const TAnswerColumns k714 = {
    {"stock_code", kText, &R::StockCode},      {"exchange_type", kText, &R::ExchangeType},
    {"assure_ratio", kFloat, &R::AssureRatio}, {"assure_status", kText, &R::AssureStatus},
    {"end_date", kInteger, &R::EndDate},
};
const TAnswerColumns k715 = {
    {"stock_code", kText, &R::StockCode},         {"exchange_type", kText, &R::ExchangeType},
    {"finance_status", kText, &R::FinanceStatus}, {"bail_ratio", kFloat, &R::BailRatio},
    {"end_date", kInteger, &R::EndDate},
};
const TAnswerColumns k716 = {
    {"stock_code", kText, &R::StockCode},
    {"exchange_type", kText, &R::ExchangeType},
    {"shortsell_status", kText, &R::ShortsellStatus},
    {"bail_ratio", kFloat, &R::BailRatio},
    {"end_date", kInteger, &R::EndDate},
};

// The intake refuses 722, so no reply ever fills its columns; a request that
// reached the writer would still declare them.
const TAnswerColumns k722 = {
    {"fin_year_rate", kFloat, kNone},
    {"slo_year_rate", kFloat, kNone},
};

// Every function except 705, with the target kind its rows need (empty: any).
struct TFunctionTable {
  const TAnswerColumns* columns;
  const char* target_kind;
};
// 702 and 703 point to one table, so an edit of k702 changes both answers.
const std::map<std::int32_t, TFunctionTable>& FunctionTables() {
  static const std::map<std::int32_t, TFunctionTable> tables = {
      {701, {&k701, ""}},  {702, {&k702, ""}},  {703, {&k702, ""}},  {706, {&k706, ""}},
      {714, {&k714, "1"}}, {715, {&k715, "2"}}, {716, {&k716, "3"}}, {720, {&k720, ""}},
      {721, {&k721, ""}},  {722, {&k722, ""}},
  };
  return tables;
}

// The pointer leads into a static map that is never changed, so the caller may keep it and must
// not free it.
const TAnswerColumns* Table705(const std::string& reply_query_type) {
  const auto it = Tables705().find(reply_query_type);
  return it == Tables705().end() ? nullptr : &it->second;
}

// Joins several lambdas into one object whose call operators overload each other, so that
// std::visit picks the lambda by the type of the source held.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Reached through a wrong table entry, not through a reply's data. Being noreturn, it lets the
// lambdas that call it declare a result type without returning a value.
[[noreturn]] void Mismatch(const TAnswerColumn& column) {
  throw std::logic_error(std::string("answer table: no value of this kind for ") + column.field);
}

}  // namespace

// Null means that this reply adds no row, so the caller has to test the result before passing it
// on to AppendAnswerRow, which takes a reference.
const TAnswerColumns* AnswerColumnsFor(std::int32_t func_no, const TResponseData& reply) {
  if (func_no == 705) return Table705(reply.QueryType);
  const auto it = FunctionTables().find(func_no);
  if (it == FunctionTables().end()) return nullptr;
  const std::string kind = it->second.target_kind;
  // A 714 request takes only records of kind "1"; one of kind "2" gives null here. For 701 the
  // kind is empty and the test is skipped.
  if (!kind.empty() && reply.TargetKind != kind) return nullptr;
  return it->second.columns;
}

const TAnswerColumns* DeclaredAnswerColumns(std::int32_t func_no,
                                            const std::string& query_type_705) {
  // Goes through the reply's type, so that both sides end at one table: "7" becomes "607" and
  // declares its two columns. An unknown type finds no table and gives null.
  if (func_no == 705) return Table705(ReplyQueryType705(query_type_705));
  // The target kind is not looked at, since no reply exists yet: a 714 request declares its five
  // columns whatever records follow.
  const auto it = FunctionTables().find(func_no);
  return it == FunctionTables().end() ? nullptr : it->second.columns;
}

std::string ReplyQueryType705(const std::string& query_type) {
  const auto it = ReplyTypes705().find(query_type);
  return it == ReplyTypes705().end() ? std::string() : it->second;
}

void DeclareAnswerColumns(IR4Packer& packer, const TAnswerColumns* columns) {
  if (columns == nullptr) return;
  for (const TAnswerColumn& column : *columns) packer.DeclareField(column.field, 'S', 255, 4);
}

void DeclareAnswerFields(IR4Packer& packer, std::int32_t func_no,
                         const std::string& query_type_705) {
  DeclareAnswerColumns(packer, DeclaredAnswerColumns(func_no, query_type_705));
}

// Puts exactly one value per column, in table order, which has to be the order of declaration. An
// exception part way leaves the values already put on the packer.
void AppendAnswerRow(IR4Packer& packer, const TAnswerColumns& columns, const TResponseData& reply) {
  for (const TAnswerColumn& column : columns) {
    switch (column.put) {
      case TPutKind::kFloat:
        // An integer member is widened to double, and at() raises for a position outside Floats
        // instead of reading past its end. A text member is refused.
        packer.PutFloat(std::visit(
            Overload{
                [](TNoValue) { return 0.0; },
                [&](TValueAt at) { return reply.Floats.at(static_cast<std::size_t>(at.position)); },
                [&](double R::*member) { return reply.*member; },
                [&](std::int32_t R::*member) { return static_cast<double>(reply.*member); },
                [&](std::string R::*) -> double { Mismatch(column); }},
            column.source));
        break;
      case TPutKind::kInteger:
        // The generic lambda catches whatever the two exact ones do not, so a double or a listed
        // value raises here rather than being cut to an integer.
        packer.PutInteger(
            std::visit(Overload{[](TNoValue) { return std::int32_t{0}; },
                                [&](std::int32_t R::*member) { return reply.*member; },
                                [&](auto) -> std::int32_t { Mismatch(column); }},
                       column.source));
        break;
      case TPutKind::kText: {
        // Points into the reply instead of copying the text; null stands for a column without a
        // value.
        const std::string* text = std::visit(
            Overload{[](TNoValue) -> const std::string* { return nullptr; },
                     [&](std::string R::*member) -> const std::string* { return &(reply.*member); },
                     [&](auto) -> const std::string* { Mismatch(column); }},
            column.source);
        packer.PutText(text == nullptr ? "" : text->c_str());
        break;
      }
    }
  }
}

}  // namespace kestrel
