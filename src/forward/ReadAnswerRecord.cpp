/*
 * Turns the answer file's current reply row into a TResponseData. ReadAnswerRecord fills the
 * error, query type and key columns, joins and splits the value list and, for a reply without an
 * error, runs the steps that ReadsByQueryType holds for its query type. A step is plain data: a
 * column or a range of value positions, and where the result goes in the record; RunStep carries
 * it out. A missing column or value raises out of RunStep and rejects the whole record in the one
 * catch block.
 */
#include "forward/ReadAnswerRecord.h"

#include <map>

#include "dbf/DataDefineUnit.h"
#include "forward/ProcessedMarks.h"
#include "forward/RecordReaderCommon.h"
#include "forward/ValueList.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// One read of a record. Column reads go through FieldByName (a missing
// column fails the record); value reads fail when the list is too short.
// A read without a destination only checks that the column or value is there:
// its value is nothing any answer uses.
struct TReadStep {
  enum Kind {
    kTextColumn,     // column as text into `text`
    kIntegerColumn,  // column as integer into `integer`
    kFloats,         // values first..last as floats into Floats
    kCheckValues,    // values first..last must exist
    kIntegerValue,   // value `first` as integer into `integer`
    kFloatsWhenMore  // values first..last as floats when the list holds more than
                     // `last` values, else 0
  };
  Kind kind;
  const char* column = nullptr;
  std::string TResponseData::*text = nullptr;
  std::int32_t TResponseData::*integer = nullptr;
  int first = 0;
  int last = 0;
  bool with_rows = false;  // only when the record's AnswerCount is not 0
};
using TReadSteps = std::vector<TReadStep>;

TReadStep Text(const char* column, std::string TResponseData::*into = nullptr) {
  return {TReadStep::kTextColumn, column, into, nullptr};
}
TReadStep Integer(const char* column, std::int32_t TResponseData::*into = nullptr) {
  return {TReadStep::kIntegerColumn, column, nullptr, into};
}
// Value n lands in Floats[n], both ends included. Type "104" with Floats(4, 4) thus needs five
// values, fills Floats[4] and leaves the other entries as they were.
TReadStep Floats(int first, int last) {
  return {TReadStep::kFloats, nullptr, nullptr, nullptr, first, last};
}
TReadStep CheckValues(int first, int last) {
  return {TReadStep::kCheckValues, nullptr, nullptr, nullptr, first, last};
}
TReadStep IntegerValue(int position, std::int32_t TResponseData::*into) {
  return {TReadStep::kIntegerValue, nullptr, nullptr, into, position, position};
}
// All or nothing: for (23, 24) a list of 25 values fills both entries, while one of 24 values sets
// both to 0 although value 23 is there. Unlike Floats, a short list is no failure.
TReadStep FloatsWhenMore(int first, int last) {
  return {TReadStep::kFloatsWhenMore, nullptr, nullptr, nullptr, first, last};
}
// (n≠0): the step runs only for a record that announces rows.
TReadStep Rows(TReadStep step) {
  step.with_rows = true;
  return step;
}

// The table is built on the first call and only read afterwards. Keys are compared as text, and
// the steps of a type run in the order listed, so the first missing column or value is the one
// reported.
const std::map<std::string, TReadSteps>& ReadsByQueryType() {
  static const TReadSteps kPair = {Rows(CheckValues(0, 1)), Text("ZQDM"), Text("JYSC"), Text("ZT")};
  static const TReadSteps kBranch = {Text("YYBDM")};
  static const TReadSteps kReportNo = {Text("SQBH", &TResponseData::ReportNo)};
  static const std::map<std::string, TReadSteps> reads = {
      {"0", {Rows(Floats(0, 1))}},
      {"1", {Rows(Floats(0, 0))}},
      {"2", kPair},
      {"3", kPair},
      {"4",
       {Integer("RQ", &TResponseData::InitDate), Text("LSH", &TResponseData::SerialNo),
        Text("JYSC", &TResponseData::ExchangeType), Text("GDDM", &TResponseData::StockAccount),
        Text("ZQDM", &TResponseData::StockCode), Rows(Floats(0, 5)),
        Rows(Text("FZLX", &TResponseData::DebitType)), Rows(Floats(6, 8)),
        Rows(Integer("TCLX", &TResponseData::CashgroupProp)),
        Rows(Text("TCBH", &TResponseData::PositionId)), Rows(Floats(9, 10)),
        Rows(IntegerValue(11, &TResponseData::BackDate)),
        Rows(Text("HYBH", &TResponseData::CompactId))}},
      {"5", kBranch},
      {"6", kBranch},
      {"7", kReportNo},
      {"8", kReportNo},
      {"9", kReportNo},
      {"10", kReportNo},
      {"11",
       {Text("HYBH"), Integer("RQ"), Rows(CheckValues(0, 0)),
        Text("DWC", &TResponseData::PositionStr)}},
      {"12",
       {Integer("RQ"), Text("HYBH"), Text("ZJZH"), Text("GDDM"), Text("JYSC"), Text("ZQDM"),
        Text("BZ"), Text("HYLB"), Rows(CheckValues(0, 5)),
        Text("DWC", &TResponseData::PositionStr)}},
      {"13",
       {Integer("RQ"), Text("HYBH"), Text("ZJZH"), Text("BZ"), Text("JYSC"), Text("GDDM"),
        Text("ZQDM"), Integer("SQBH"), Text("HYLB"), Rows(CheckValues(0, 5)),
        Text("DWC", &TResponseData::PositionStr), Text("BZZD")}},
      {"101", {Text("DWC", &TResponseData::PositionStr)}},
      {"102", {Text("BZ")}},
      {"104", {Rows(Floats(4, 4))}},
      {"605", {Rows(Floats(0, 9))}},
      {"606", {Rows(Floats(0, 8))}},
      {"607", {Rows(Floats(0, 1))}},
      // Values 23 and 24 came later; records of older clients end at 22.
      {"608", {Rows(Floats(0, 22)), Rows(FloatsWhenMore(23, 24))}},
      {"609", {Rows(CheckValues(0, 1))}},
  };
  return reads;
}

// The client's acknowledgement of a target request.
constexpr char kTargetAcknowledgement[] = "103";

void RunStep(const TReadStep& step, TZtDBF& dbf, const std::vector<std::string>& values,
             TResponseData& record) {
  // AnswerCount must already be set by ReadRecordKeys. A reply that announces no rows may then
  // have an empty value list without failing.
  if (step.with_rows && record.AnswerCount == 0) return;
  switch (step.kind) {
    case TReadStep::kTextColumn: {
      std::string text = dbf.FieldByName(step.column).AsString();
      if (step.text != nullptr) record.*step.text = std::move(text);
      break;
    }
    case TReadStep::kIntegerColumn: {
      const std::int32_t value = dbf.FieldByName(step.column).AsInteger();
      if (step.integer != nullptr) record.*step.integer = value;
      break;
    }
    case TReadStep::kFloats:
      for (int n = step.first; n <= step.last; ++n) {
        record.Floats[static_cast<std::size_t>(n)] = ValueFloat(values, n);
      }
      break;
    case TReadStep::kCheckValues:
      // The text is dropped; the call is made for the exception it raises when the position is
      // missing.
      for (int n = step.first; n <= step.last; ++n) ValueText(values, n);
      break;
    case TReadStep::kIntegerValue:
      // No null test here: IntegerValue, unlike Integer, requires a destination.
      record.*step.integer = ValueInteger(values, step.first);
      break;
    case TReadStep::kFloatsWhenMore:
      for (int n = step.first; n <= step.last; ++n) {
        record.Floats[static_cast<std::size_t>(n)] =
            static_cast<int>(values.size()) > step.last ? ValueFloat(values, n) : 0;
      }
      break;
  }
}

}  // namespace

bool ReadAnswerRecord(TTaskState& task, TDbfOpt& file, TValueList& list, TResponseData& record) {
  TZtDBF& dbf = *file.Dbf;
  try {
    record.ErrorCode = dbf.FieldByName("SBDM").AsInteger();
    record.ErrorMessage = dbf.FieldByName("SBYY").AsString();
    record.QueryType = dbf.FieldByName("CXLX").AsString();
    // A marked record leaves LastRecNo alone and does not end a reported fault, since its
    // remaining columns were not read.
    if (!IsUnhandledRecord(dbf)) return false;
    // Must come before the marks and the steps: they use RecNum and AnswerCount.
    ReadRecordKeys(dbf, record);
    ReadValueListText(dbf, list.text);
    SplitValueList(list.text, list.pieces);
    const std::vector<std::string>& values = list.pieces;

    // With an error code the steps are skipped and the record is accepted with its keys and error
    // text, enough for the matcher to answer the request. This holds for a "103" too, which is
    // swallowed as an acknowledgement only when its code is 0.
    if (record.ErrorCode == 0) {
      if (record.QueryType == kTargetAcknowledgement) {
        if (file.HoldsMarks) {
          HoldHandledMark(file, record.RecNum);
        } else {
          MarkProcessed(dbf, record.RecNum, kMarkHandled, *task.Log, kMarkRetryPauseMs,
                        &task.Stopped);
        }
        task.AnswerSeen = true;
        // The acknowledgement counts as read although the result is false, so LastRecNo moves on
        // here as well.
        file.LastRecNo = record.RecNum;
        return false;
      }
      const auto reads = ReadsByQueryType().find(record.QueryType);
      if (reads == ReadsByQueryType().end()) {
        // The result is not tested, because MarkProcessed logs its own failures and the record
        // goes on to the matcher either way, with its keys but no values.
        MarkProcessed(dbf, record.RecNum, kMarkUnusable, *task.Log, kMarkRetryPauseMs,
                      &task.Stopped);
      } else {
        for (const TReadStep& step : reads->second) RunStep(step, dbf, values, record);
      }
    }
    file.LastRecNo = record.RecNum;
    EndReadFault(task, file);
    return true;
  } catch (const std::exception& e) {
    // The sender id logged is the one the record holds by now: if a column read before WBZDYXH is
    // missing, that is whatever the caller's record came in with.
    ReportUnreadableRecord(task, file, record, e.what(),
                           GBK("取回报数据出错,行号=%d,isendid=%d, ErrMsg=%s"),
                           GBK("获取回报数据时出错:"));
    return false;
  }
}

}  // namespace kestrel
