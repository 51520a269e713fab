#include "config/TranConfig.h"

#include "config/ConfigError.h"
#include "db/DbError.h"
#include "db/IntegerText.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// Rows of the store: class "NewTran_INI", type "4", the task in VC_TAB_CAPTION.
const char* const kSelect =
    "select VC_VALUE from TSYSCONFIGURE where VC_CLASS_NAME = 'NewTran_INI'"
    " and upper(VC_GROUP_CAPTION) = upper(?) and upper(VC_VALUE_NAME) = upper(?)"
    " and VC_TAB_CAPTION = ? and C_TYPE = '4'";
// Takes the new value first, then section, key and task. The insert below wants task, section,
// key, value, so the two parameter lists are not interchangeable.
const char* const kUpdate =
    "update TSYSCONFIGURE set VC_VALUE = ? where VC_CLASS_NAME = 'NewTran_INI'"
    " and upper(VC_GROUP_CAPTION) = upper(?) and upper(VC_VALUE_NAME) = upper(?)"
    " and VC_TAB_CAPTION = ? and C_TYPE = '4'";
const char* const kInsert =
    "insert into TSYSCONFIGURE (L_OPERATOR_NO, C_TYPE, VC_TAB_CAPTION, VC_CLASS_NAME,"
    " VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE) values (-99, '4', ?, 'NewTran_INI', ?, ?, ?)";

// The SQL in the message has question marks where the bound values go, so this part of it does not
// reveal a stored key.
ConfigError StatementError(const std::exception& e, const std::string& sql) {
  return ConfigError("[Error]" + std::string(e.what()) + "[SQL]" + sql);
}

}  // namespace

TTranConfig::TTranConfig(const std::string& connection_string, std::int64_t task_no)
    : query_(connection_string) {
  if (task_no <= 0) throw ConfigError(GBK("任务编号必须大于零"));
  // Kept as text because it is bound to VC_TAB_CAPTION.
  task_no_ = std::to_string(task_no);
}

std::optional<std::string> TTranConfig::FindString(const std::string& section,
                                                   const std::string& key) {
  try {
    query_.Close();
    query_.SetSql(kSelect, {section, key, task_no_});
    query_.Open();
  } catch (const ConnectionStringError&) {
    throw;  // the string's fault, no statement's
  } catch (const std::exception& e) {
    throw StatementError(e, kSelect);
  }
  if (query_.RecordCount() == 0) return std::nullopt;
  query_.First();
  return query_.FieldByName("VC_VALUE");
}

std::string TTranConfig::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) {
  // The default stands in only for a missing row; a row with empty text gives empty text.
  return FindString(section, key).value_or(def);
}

std::int32_t TTranConfig::ReadInteger(const std::string& section, const std::string& key,
                                      std::int32_t def) {
  // Text that does not parse as an integer gives `def` just as quietly as a missing key.
  return TryStrToInt(ReadString(section, key, std::string())).value_or(def);
}

std::int64_t TTranConfig::WriteString(const std::string& section, const std::string& key,
                                      const std::string& value) {
  std::int64_t updated;
  try {
    query_.SetSql(kUpdate, {value, section, key, task_no_});
    updated = query_.ExecSql();
  } catch (const ConnectionStringError&) {
    throw;
  } catch (const std::exception& e) {
    throw StatementError(e, kUpdate);
  }
  if (updated > 0) return updated;
  try {
    query_.SetSql(kInsert, {task_no_, section, key, value});
    return query_.ExecSql();
  } catch (const std::exception& e) {
    throw StatementError(e, kInsert);
  }
}

}  // namespace kestrel
