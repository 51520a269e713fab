/*
 * Creates a request file, appends requests to it and reads any DBF file back as text.
 * MakeRequestFile has to run before the first AppendRequest, which opens the file anew for each
 * record, as ReadRecords does for each reading. No handle stays open between calls, so a client or
 * a child process can work on the same files.
 */
#include "standins/norv/NorvTestSupport.h"

#include <stdexcept>

#include "dbf/DataDefineUnit.h"
#include "dbf/ZtDBF.h"
#include "forward/ScramblePassword.h"
#include "platform/FileSystem.h"

namespace kestrel::test {

void MakeRequestFile(const std::string& path) {
  // The path needs a slash: the part before the last one is the directory to create.
  platform::ForceDirectories(path.substr(0, path.rfind('/')));
  if (!CreateDBFFile(path, RequestFileLayout())) throw std::runtime_error("cannot create " + path);
}

std::int32_t AppendRequest(const std::string& path, const TestRequest& r, const std::string& key) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  dbf.Append();
  dbf.FieldByName("CXLX").SetAsString(r.CXLX);
  dbf.FieldByName("YYBDM").SetAsString(r.YYBDM);
  dbf.FieldByName("ZJZH").SetAsString(r.ZJZH);
  // The password is the one column that is not stored as given. The reader needs the same key to
  // get it back.
  dbf.FieldByName("ZJZHMM").SetAsString(ScramblePassword(r.Password, key, ""));
  dbf.FieldByName("WTFX").SetAsString(r.WTFX);
  dbf.FieldByName("ZQDM").SetAsString(r.ZQDM);
  dbf.FieldByName("JYSC").SetAsString(r.JYSC);
  dbf.FieldByName("GDDM").SetAsString(r.GDDM);
  dbf.FieldByName("TCLX").SetAsInteger(r.TCLX);
  dbf.FieldByName("TCBH").SetAsString(r.TCBH);
  dbf.FieldByName("QQHS").SetAsInteger(r.QQHS);
  dbf.FieldByName("WBZDYXH").SetAsInteger(r.WBZDYXH);
  dbf.Post();
  // Read after Post, when the new record has its place in the file.
  return dbf.RecNo();
}

std::vector<DbfRow> ReadRecords(const std::string& path) {
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  std::vector<DbfRow> rows;
  // Records are numbered from 1, fields from 0. The count is asked for again in each round.
  for (std::int32_t n = 1; n <= dbf.RecordCount(); ++n) {
    dbf.Go(n);
    DbfRow row;
    for (int i = 0; i < dbf.Fields().Count(); ++i) {
      TField& field = dbf.Fields().Items(i);
      row[field.Name()] = field.AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kestrel::test
