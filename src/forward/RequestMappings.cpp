/*
 * Turns one request row into one posted record of the request file, steered by a constant table
 * with one line per function number. The caller gets a line from FindRequestMapping and passes it
 * to DealFunc, which prepares the derived values, appends a record, fills its columns and posts
 * it. Prepare and WriteColumns report trouble by exception; DealFunc turns that into a log line,
 * the caller's error text and -1. A step counter in DealFunc records how far the row got.
 */
#include "forward/RequestMappings.h"

#include <stdexcept>
#include <string>

#include "dbf/DbfError.h"
#include "forward/RequestConversions.h"
#include "forward/ScramblePassword.h"
#include "messaging/Q7SDK.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using D = TDirectionSource;
using P = TPriceSource;

// clang-format off
constexpr TRequestMapping kMappings[] = {
//  func  name           step  CXLX     WTFX                  fixed  ZQDM   price         TCLX   TCBH   history  append 1st
   {701,  "DealFunc701", 3,    "0",     D::kEntrustDirection, "",    true,  P::kOrder,    true,  false, false,   false},
   {702,  "DealFunc702", 4,    "0",     D::kEntrustType,      "",    true,  P::kOrder,    true,  true,  false,   false},
   {703,  "DealFunc703", 5,    "0",     D::kFixed,            "[",   true,  P::kOrder,    true,  true,  false,   false},
   {714,  "DealFunc714", 71,   "103",   D::kEntrustDirection, "",    true,  P::kOrder,    true,  false, false,   false},
   {715,  "DealFunc715", 72,   "103",   D::kFixed,            "{",   true,  P::kOrder,    true,  false, false,   false},
   {716,  "DealFunc716", 73,   "103",   D::kFixed,            "[",   true,  P::kOrder,    true,  false, false,   false},
   {705,  "DealFunc705", 6,    nullptr, D::kEntrustDirection, "",    true,  P::kTypeZero, false, false, false,   true},
   {706,  "DealFunc706", 7,    "4",     D::kFixed,            "[",   true,  P::kNone,     true,  true,  true,    false},
   {720,  "DealFunc720", 8,    "4",     D::kFixed,            "{",   true,  P::kNone,     true,  true,  true,    false},
   {721,  "DealFunc721", 9,    "608",   D::kNone,             "",    false, P::kNone,     false, false, false,   false},
   {722,  "DealFunc722", 9,    "609",   D::kNone,             "",    false, P::kNone,     false, false, false,   false},
};
// clang-format on

// What a mapping reads from the row before it appends (705: after).
struct TPreparedValues {
  // Filled only for P::kOrder, and direction below only for D::kEntrustType; otherwise they stay
  // empty and WriteColumns does not use them.
  std::string price_type;
  std::string direction;
  TSiteText site_text;
};

// Called before Append for every mapping except those with AppendFirst, so an exception raised
// here then leaves the file without a new record and is logged as step 0. For an AppendFirst
// mapping the same exception comes after Append and is logged as step 1.
TPreparedValues Prepare(const TTaskState& task, const TRequestMapping& mapping,
                        IR4UnPacker& request) {
  TPreparedValues values;
  if (mapping.Price == P::kOrder) {
    const std::string entrust_prop = request.FieldText("entrust_prop");
    const std::string exchange_type = request.FieldText("exchange_type");
    values.price_type = ConvertedPriceType(task.PriceTypes, exchange_type, entrust_prop);
  }
  if (mapping.Direction == D::kEntrustType) {
    // An entrust_type outside the 702 table gives an empty text, which is still written to WTFX;
    // the row is not refused for it.
    values.direction = Direction702(request.FieldText("entrust_type"));
  }
  values.site_text = SplitSiteText(request.FieldText("vc_entrust_site_ext"));
  return values;
}

std::string Direction(const TRequestMapping& mapping, const TPreparedValues& values,
                      IR4UnPacker& request) {
  // There is no default label: kNone leaves the switch and gets the empty text, though
  // WriteColumns does not ask for a direction in that case.
  switch (mapping.Direction) {
    case D::kEntrustDirection:
      return request.FieldText("c_entrust_direction");
    case D::kEntrustType:
      return values.direction;
    case D::kFixed:
      return mapping.FixedDirection;
    case D::kNone:
      break;
  }
  return "";
}

// Writes the columns in the request file's order.
void WriteColumns(const TTaskState& task, const TRequestMapping& mapping,
                  const TPreparedValues& values, std::int32_t sender_id, IR4UnPacker& request,
                  TZtDBF& dbf) {
  const auto text = [&](const char* column, const std::string& value) {
    dbf.FieldByName(column).SetAsString(value);
  };
  const auto field = [&](const char* column, const char* name) {
    text(column, request.FieldText(name));
  };
  const auto integer = [&](const char* column, const char* name) {
    dbf.FieldByName(column).SetAsInteger(FieldIntegerOf(request, name));
  };

  // The null test must come first, since a std::string cannot be built from a null pointer. A 705
  // row with query_type "6" gets "606" here, while 714 gets its fixed "103".
  text("CXLX", mapping.QueryType != nullptr ? std::string(mapping.QueryType)
                                            : QueryTypeCode705(request.FieldText("query_type")));
  field("YYBDM", "branch_no");
  field("ZJZH", "fund_account");
  text("ZJZHMM", ScramblePassword(request.FieldText("password"), task.Config.PasswordScrambleKey,
                                  task.Config.PasswordFallbackKey));
  // For kNone the column is not touched at all, which differs from writing an empty text into it.
  if (mapping.Direction != D::kNone) text("WTFX", Direction(mapping, values, request));
  if (mapping.StockCode) field("ZQDM", "stock_code");
  field("JYSC", "exchange_type");
  field("GDDM", "stock_account");
  if (mapping.Price == P::kOrder) {
    dbf.FieldByName("WTJG").SetAsFloat(FieldFloatOf(request, "entrust_price"));
    text("WTJGLX", values.price_type);
  } else if (mapping.Price == P::kTypeZero) {
    text("WTJGLX", "0");
  }
  if (mapping.CashGroup) integer("TCLX", "cashgroup_prop");
  if (mapping.PositionId) field("TCBH", "positionid");
  // The intake already refuses such ids, but this check keeps the rule for any other caller of
  // DealFunc. 1000000000 has ten digits and would not fit the nine places of the column. The throw
  // skips the columns below and the Post, and DealFunc logs it as step 1.
  if (!SenderIdFitsRequestFile(sender_id)) {
    throw std::out_of_range(GBK("SenderID") + std::to_string(sender_id) + GBK("超出WBZDYXH的范围"));
  }
  dbf.FieldByName("WBZDYXH").SetAsInteger(sender_id);
  if (mapping.History) {
    field("DWC", "position_str");
    integer("QQHS", "request_num");
    integer("KSRQ", "begin_date");
    integer("JSRQ", "end_date");
  }
  field("IP", "vc_entrust_ip");
  field("MAC", "vc_entrust_station");
  field("VOL", "vc_entrust_dkid");
  text("TZXX", values.site_text.first);
  // Written for every row, with an empty text when the site text has 254 bytes or fewer.
  text("TZXX2", values.site_text.rest);
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const TRequestMapping* FindRequestMapping(std::int32_t func_no) {
  for (const TRequestMapping& mapping : kMappings) {
    if (mapping.FuncNo == func_no) return &mapping;
  }
  return nullptr;
}

std::int32_t DealFunc(TTaskState& task, const TRequestMapping& mapping, std::int32_t sender_id,
                      IR4UnPacker& request, TDbfOpt& request_file, std::string* error) {
  // Moved on only after a stage has returned, so the logged value names the stage that failed: an
  // exception from Append is still 0, one from Post is 2.
  int step = 0;
  try {
    TPreparedValues values;
    if (!mapping.AppendFirst) values = Prepare(task, mapping, request);
    // Catches only a missing file object. After a failed open OpenRequestFileForRun keeps the
    // object, closed, so that case gets past this test and fails at Append.
    if (!request_file.Dbf) throw DbfError(GBK("文件尚未打开"));
    TZtDBF& dbf = *request_file.Dbf;
    dbf.Append();
    step = 1;
    if (mapping.AppendFirst) values = Prepare(task, mapping, request);
    WriteColumns(task, mapping, values, sender_id, request, dbf);
    step = 2;
    dbf.Post();
    return 0;
  } catch (const std::exception& e) {
    task.Log->WriteLogFmt(0, "error", "", GBK("%s 发生未知异常ErrCode=%d, ErrMsg=%s"), mapping.Name,
                          step, e.what());
    // Set on failure only; after a success the caller's string holds whatever it held before.
    if (error != nullptr) *error = e.what();
  }
  return -1;
}

}  // namespace kestrel
