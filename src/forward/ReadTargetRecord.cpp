/*
 * Turns the target file's current row into a TResponseData, with the same frame of mark test,
 * keys, value list and fault report as the answer reader. Value 0 then decides which ratio and
 * which one of three status members ReadTargetValues fills.
 */
#include "forward/ReadTargetRecord.h"

#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"
#include "forward/ProcessedMarks.h"
#include "forward/RecordReaderCommon.h"
#include "forward/ValueList.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr char kTargetQueryType[] = "103";

// "1" when the security's trimmed ZT is "2", else "0".
std::string StatusOf(TZtDBF& dbf) {
  return Trim(dbf.FieldByName("ZT").AsString()) == "2" ? "1" : "0";
}

// Kinds "1" to "3" need at least four values, and position 2 is not read: {"3", "0.5", "", "7"}
// gives BailRatio 0.5 and EndDate 7. Another kind keeps only the code, exchange and kind.
void ReadTargetValues(TZtDBF& dbf, const std::vector<std::string>& values, TResponseData& record) {
  record.StockCode = dbf.FieldByName("ZQDM").AsString();
  record.ExchangeType = dbf.FieldByName("JYSC").AsString();
  record.TargetKind = ValueText(values, 0);
  if (record.TargetKind == "1") {
    record.AssureRatio = ValueFloat(values, 1);
    record.EndDate = ValueInteger(values, 3);
    record.AssureStatus = StatusOf(dbf);
  } else if (record.TargetKind == "2") {
    record.BailRatio = ValueFloat(values, 1);
    record.EndDate = ValueInteger(values, 3);
    record.FinanceStatus = StatusOf(dbf);
  } else if (record.TargetKind == "3") {
    record.BailRatio = ValueFloat(values, 1);
    record.EndDate = ValueInteger(values, 3);
    record.ShortsellStatus = StatusOf(dbf);
  }
}

}  // namespace

bool ReadTargetRecord(TTaskState& task, TDbfOpt& file, TValueList& list, TResponseData& record) {
  TZtDBF& dbf = *file.Dbf;
  record.FromTargetFile = true;
  try {
    record.QueryType = dbf.FieldByName("CXLX").AsString();
    if (!IsUnhandledRecord(dbf)) return false;
    ReadRecordKeys(dbf, record);
    ReadValueListText(dbf, list.text);
    // With both columns empty, the split gets one blank instead of an empty text.
    list.text.push_back(' ');
    SplitValueList(list.text, list.pieces);
    const std::vector<std::string>& values = list.pieces;
    // Set before ReadTargetValues, which overwrites at most one: kind "2" with ZT "2" ends as "0",
    // "1", "0".
    record.AssureStatus = record.FinanceStatus = record.ShortsellStatus = "0";
    if (record.QueryType == kTargetQueryType) {
      ReadTargetValues(dbf, values, record);
    } else {
      MarkProcessed(dbf, record.RecNum, kMarkUnusable, *task.Log, kMarkRetryPauseMs, &task.Stopped);
    }
    file.LastRecNo = record.RecNum;
    EndReadFault(task, file);
    return true;
  } catch (const std::exception& e) {
    ReportUnreadableRecord(task, file, record, e.what(),
                           GBK("取标的回报数据出错,行号=%d,isendid=%d, ErrMsg=%s"),
                           GBK("获取标的回报数据时出错:"));
    return false;
  }
}

}  // namespace kestrel
