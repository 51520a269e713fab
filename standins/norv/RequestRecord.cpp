/*
 * Copies the current request record into a plain struct, with text columns trimmed so that a blank
 * column compares as empty.
 */
#include "norv/RequestRecord.h"

#include "common/Trim.h"

namespace kestrel::norv {

TRequestRecord ReadRequestRecord(TZtDBF& dbf) {
  const auto text = [&](const char* column) { return Trim(dbf.FieldByName(column).AsString()); };
  TRequestRecord r;
  r.RecNo = dbf.RecNo();
  r.CXLX = text("CXLX");
  r.YYBDM = text("YYBDM");
  r.ZJZH = text("ZJZH");
  r.ZJZHMM = text("ZJZHMM");
  r.WTFX = text("WTFX");
  r.ZQDM = text("ZQDM");
  r.JYSC = text("JYSC");
  r.GDDM = text("GDDM");
  r.TCLX = text("TCLX");
  r.TCBH = text("TCBH");
  r.QQHS = dbf.FieldByName("QQHS").AsInteger();
  r.WBZDYXH = dbf.FieldByName("WBZDYXH").AsInteger();
  // Any non-blank mark counts as executed, not just the value of kExecutedMark.
  r.Executed = !text(kExecutedColumn).empty();
  return r;
}

}  // namespace kestrel::norv
