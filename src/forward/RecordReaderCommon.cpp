/*
 * Reads the shared reply columns by name from whichever record the file object stands on, so it
 * must not move between the calls for one record.
 */
#include "forward/RecordReaderCommon.h"

#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"

namespace kestrel {

bool IsUnhandledRecord(TZtDBF& dbf) {
  return !IsProcessedMark(dbf.FieldByName(kMarkColumn).AsString());
}

void ReadRecordKeys(TZtDBF& dbf, TResponseData& record) {
  record.RecNum = dbf.RecNo();
  TField& send_id = dbf.FieldByName("WBZDYXH");
  record.SendId = send_id.AsInteger();
  // The matcher gives a blank id no request, whatever number it reads as.
  record.SendIdBlank = TrimView(send_id.AsString()).empty();
  record.AnswerCount = dbf.FieldByName("YDZS").AsInteger();
}

std::string ValueListText(TZtDBF& dbf) {
  return dbf.FieldByName("TSBS").AsString() + dbf.FieldByName("TSBS2").AsString();
}

void ReportUnreadableRecord(TTaskState& task, TZtDBF& dbf, const TResponseData& record,
                            const std::string& message, const std::string& log_format,
                            const std::string& host_prefix) {
  // The record number comes from the file object, since the failure may precede the reading of
  // RecNum.
  task.Log->WriteLogFmt(0, "error", "", log_format, dbf.RecNo(), record.SendId, message);
  task.HostLog(kHostLogError, host_prefix + message);
}

}  // namespace kestrel
