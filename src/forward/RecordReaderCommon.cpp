/*
 * Holds the steps both record readers share, from mark test to fault report. The file's
 * ReportedReadFault links the last two functions: one sets it, the other clears it.
 */
#include "forward/RecordReaderCommon.h"

#include "dbf/DataDefineUnit.h"
#include "platform/Gbk.h"

namespace kestrel {

bool IsUnhandledRecord(TZtDBF& dbf) {
  return !IsProcessedMark(dbf.FieldByName(kMarkColumn).AsString());
}

void ReadRecordKeys(TZtDBF& dbf, TResponseData& record) {
  record.RecNum = dbf.RecNo();
  const std::optional<std::int32_t> send_id =
      SenderIdOfField(dbf.FieldByName("WBZDYXH").AsString());
  record.SendId = send_id.value_or(0);
  record.SendIdUnknown = !send_id;
  // Read after the sender id, so a missing YDZS is still reported with the right SendId.
  record.AnswerCount = dbf.FieldByName("YDZS").AsInteger();
}

std::optional<std::int32_t> SenderIdOfField(std::string_view text) {
  return FieldTextAsWholeDecimal(text);
}

void ReadValueListText(TZtDBF& dbf, std::string& text) {
  const std::string_view first = dbf.FieldByName("TSBS").AsStringView();
  const std::string_view second = dbf.FieldByName("TSBS2").AsStringView();
  // Copied only once both columns were found; a missing TSBS2 leaves `text` unchanged.
  text.assign(first);
  text.append(second);
}

void ReportUnreadableRecord(TTaskState& task, TDbfOpt& file, const TResponseData& record,
                            const std::string& message, const std::string& log_format,
                            const std::string& host_prefix) {
  // Only the latest message is remembered, so two faults that alternate are written each time.
  if (message == file.ReportedReadFault) return;
  file.ReportedReadFault = message;
  task.Log->WriteLogFmt(0, "error", "", log_format, file.Dbf->RecNo(), record.SendId, message);
  task.HostLog(kHostLogError, host_prefix + message);
}

void EndReadFault(TTaskState& task, TDbfOpt& file) {
  if (file.ReportedReadFault.empty()) return;
  file.ReportedReadFault.clear();
  const std::string text = GBK("回报记录恢复可读:") + file.FileName;
  task.Log->WriteLog(text, "error");
  task.HostLog(kHostLogError, text);
}

}  // namespace kestrel
