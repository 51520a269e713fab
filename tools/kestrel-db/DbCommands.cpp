/*
 * Carries out the tool's commands against the database named by a connection string. Each command
 * takes UTF-8 from the operator, converts it to GBK before calling the database layer, and
 * converts database text back for display. Settings are driven by the TaskSettings() table, which
 * gives the key, the TConfig member and whether the value is secret, so showing and storing follow
 * the same list. Commands share no state; each opens its own access to the database.
 */
#include "DbCommands.h"

#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "ToolConsole.h"
#include "config/TaskConfig.h"
#include "config/TranConfig.h"
#include "db/AsciiCase.h"
#include "db/BusinessDate.h"
#include "db/DbScripts.h"
#include "db/IntegerText.h"
#include "db/Odbc.h"
#include "db/SqlScript.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

// Searches the table without regard to ASCII letter case; an unknown key raises an error that
// lists the valid ones.
const TaskSetting& FindSetting(const std::string& key) {
  for (const TaskSetting& setting : TaskSettings()) {
    if (EqualsIgnoringAsciiCase(setting.key, key)) return setting;
  }
  std::string known;
  for (const TaskSetting& setting : TaskSettings()) known += std::string(" ") + setting.key;
  throw std::runtime_error("unknown setting " + key + "; the settings are:" + known);
}

// The type of the member pointer decides whether a setting is a number or text.
bool IsInteger(const TaskSetting& setting) {
  return std::holds_alternative<std::int32_t TConfig::*>(setting.member);
}

}  // namespace

std::string ReadConnectionStringFile(const std::string& path) {
  std::ifstream in(SystemPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  // Trims the end only, so a final line break added by an editor does no harm; a file of nothing
  // but blanks ends up empty and is refused below.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.pop_back();
  }
  if (value.empty()) throw std::runtime_error(path + " holds no connection string");
  return value;
}

void InitDatabase(const std::string& connection_string, bool seed) {
  OdbcConnection connection;
  connection.Open(platform::Utf8ToGbk(connection_string));
  // The schema comes first, since the seed fills its tables.
  RunSqlScript(connection, SchemaSql());
  if (seed) RunSqlScript(connection, DemoSeedSql());
}

void ShowSettings(const std::string& connection_string, std::int64_t task_no, std::ostream& out) {
  const std::string gbk_connection_string = platform::Utf8ToGbk(connection_string);
  TConfig config;
  LoadTaskConfig(config, gbk_connection_string, task_no);
  // Two views are needed: config holds the values in use, with defaults filled in, while store
  // tells whether a key is present at all.
  TTranConfig store(gbk_connection_string, task_no);
  out << "Task " << task_no << ", section " << kTaskConfigSection << ":\n";
  for (const TaskSetting& setting : TaskSettings()) {
    const std::optional<std::string> stored = store.FindString(kTaskConfigSection, setting.key);
    out << "  " << setting.key << " = ";
    if (setting.secret) {
      // An empty stored secret counts as not set, and the secret itself is never written out.
      out << (stored && !stored->empty() ? "******** (set)" : "(not set)") << "\n";
      continue;
    }
    std::string in_use;
    if (IsInteger(setting)) {
      in_use = std::to_string(config.*std::get<std::int32_t TConfig::*>(setting.member));
    } else {
      in_use = platform::GbkToUtf8(config.*std::get<std::string TConfig::*>(setting.member));
    }
    if (!stored) {
      out << '"' << in_use << "\" (default)\n";
    } else if (IsInteger(setting) && !TryStrToInt(*stored)) {
      out << '"' << platform::GbkToUtf8(*stored) << "\" (not a number: " << in_use << " is used)\n";
    } else {
      out << '"' << in_use << "\"\n";
    }
  }
}

std::string SetSetting(const std::string& connection_string, std::int64_t task_no,
                       const std::string& key, const std::string& value) {
  const TaskSetting& setting = FindSetting(key);
  // Key and value are checked before the store is created, so a rejected entry writes nothing.
  if (IsInteger(setting) && !TryStrToInt(value)) {
    throw std::runtime_error(std::string(setting.key) + " takes an integer, not \"" + value + "\"");
  }
  TTranConfig store(platform::Utf8ToGbk(connection_string), task_no);
  store.WriteString(kTaskConfigSection, setting.key, platform::Utf8ToGbk(value));
  return setting.key;
}

std::string BusinessDateText(const std::string& connection_string) {
  const std::string gbk_connection_string = platform::Utf8ToGbk(connection_string);
  // The lambda refers to the local string, which is declared first and so outlives the manager.
  TResourceManager manager([&] { return gbk_connection_string; });
  return platform::GbkToUtf8(ztGetDateTime(manager, BusinessDatePauses{0, 0}));
}

}  // namespace kestrel::tools
