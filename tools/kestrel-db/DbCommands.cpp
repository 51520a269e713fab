#include "DbCommands.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "RefusedInput.h"
#include "ToolConsole.h"
#include "config/TaskConfig.h"
#include "config/TranConfig.h"
#include "db/AsciiCase.h"
#include "db/BusinessDate.h"
#include "db/DbQuery.h"
#include "db/DbScripts.h"
#include "db/IntegerText.h"
#include "db/Odbc.h"
#include "db/ReferenceData.h"
#include "db/SqlScript.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

const TaskSetting& FindSetting(const std::string& key) {
  for (const TaskSetting& setting : TaskSettings()) {
    if (EqualsIgnoringAsciiCase(setting.key, key)) return setting;
  }
  std::string known;
  for (const TaskSetting& setting : TaskSettings()) known += std::string(" ") + setting.key;
  throw RefusedInput("unknown setting " + key + "; the settings are:" + known);
}

// Eight digits that name a day of the calendar.
bool IsDate(const std::string& text) {
  if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(4, 2));
  const int day = std::stoi(text.substr(6, 2));
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

void CheckDate(const std::string& text) {
  if (!IsDate(text)) throw RefusedInput("\"" + text + "\" is not a date (YYYYMMDD)");
}

std::string Today() {
  const platform::LocalTime now = platform::LocalNow();
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", now.year, now.month, now.day);
  return text;
}

// Absolute for the task that reads it, whichever system it runs on: the
// tool may set up a Windows task's database from Linux and the other way.
bool IsAbsoluteFolder(const std::string& folder) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (separator(folder[0])) return true;  // "/data", "\\server\share"
  const bool letter =
      (folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z');
  return folder.size() >= 3 && letter && folder[1] == ':' && separator(folder[2]);
}

void CheckFolders(const TaskSetup& task) {
  for (const std::string* folder : {&task.request_dir, &task.response_dir, &task.target_dir}) {
    if (!folder->empty() && !IsAbsoluteFolder(*folder)) {
      throw RefusedInput("\"" + *folder +
                         "\" is not an absolute folder: the task would look for it under the "
                         "host's working folder");
    }
  }
}

bool HasThreadCountRow(const std::string& gbk_connection_string, std::int64_t task_no) {
  DbQuery query(gbk_connection_string);
  query.SetSql("select l_thread_count from tconvertset where l_serial_no = ?", {task_no});
  query.Open();
  return query.RecordCount() > 0;
}

bool HasSettings(const std::string& gbk_connection_string, std::int64_t task_no) {
  TTranConfig store(gbk_connection_string, task_no);
  for (const TaskSetting& setting : TaskSettings()) {
    if (store.FindString(kTaskConfigSection, setting.key)) return true;
  }
  return false;
}

void StoreTask(const std::string& gbk_connection_string, const TaskSetup& task) {
  DbQuery query(gbk_connection_string);
  query.SetSql("insert into tconvertset (l_serial_no, l_thread_count) values (?, ?)",
               {task.task_no, std::int64_t{kRequiredThreadCount}});
  query.ExecSql();
  TTranConfig store(gbk_connection_string, task.task_no);
  const std::pair<const char*, const std::string*> folders[] = {
      {"RequestFileDire", &task.request_dir},
      {"ResponseFileDire", &task.response_dir},
      {"BDFileDire", &task.target_dir}};
  for (const auto& [key, folder] : folders) {
    if (!folder->empty()) store.WriteString(kTaskConfigSection, key, platform::Utf8ToGbk(*folder));
  }
}

void StoreBusinessDate(const std::string& gbk_connection_string, const std::string& date) {
  DbQuery query(gbk_connection_string);
  query.SetSql("update tsysteminfo set vc_init_date = ?", {date});
  if (query.ExecSql() > 0) return;
  query.SetSql("insert into tsysteminfo (vc_init_date) values (?)", {date});
  query.ExecSql();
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

void InitDatabase(const std::string& connection_string, const TaskSetup& task,
                  const std::string& business_date) {
  CheckFolders(task);
  const std::string date = business_date.empty() ? Today() : business_date;
  CheckDate(date);
  if (task.task_no <= 0) throw RefusedInput("the task number must be above 0");
  const std::string gbk_connection_string = platform::Utf8ToGbk(connection_string);
  {
    OdbcConnection connection;
    connection.Open(gbk_connection_string);
    RunSqlScript(connection, SchemaSql());
  }
  StoreTask(gbk_connection_string, task);
  StoreBusinessDate(gbk_connection_string, date);
}

void InitDemoDatabase(const std::string& connection_string) {
  OdbcConnection connection;
  connection.Open(platform::Utf8ToGbk(connection_string));
  RunSqlScript(connection, SchemaSql());
  RunSqlScript(connection, DemoSeedSql());
}

void AddTask(const std::string& connection_string, const TaskSetup& task) {
  CheckFolders(task);
  if (task.task_no <= 0) throw RefusedInput("the task number must be above 0");
  const std::string gbk_connection_string = platform::Utf8ToGbk(connection_string);
  if (HasThreadCountRow(gbk_connection_string, task.task_no)) {
    throw RefusedInput("task " + std::to_string(task.task_no) + " is set up already");
  }
  StoreTask(gbk_connection_string, task);
}

void SetBusinessDate(const std::string& connection_string, const std::string& business_date) {
  CheckDate(business_date);
  StoreBusinessDate(platform::Utf8ToGbk(connection_string), business_date);
}

bool IsSecretSetting(const std::string& key) {
  for (const TaskSetting& setting : TaskSettings()) {
    if (EqualsIgnoringAsciiCase(setting.key, key)) return setting.secret;
  }
  return false;
}

void ShowSettings(const std::string& connection_string, std::int64_t task_no, std::ostream& out) {
  const std::string gbk_connection_string = platform::Utf8ToGbk(connection_string);
  if (!HasThreadCountRow(gbk_connection_string, task_no) &&
      !HasSettings(gbk_connection_string, task_no)) {
    throw RefusedInput("task " + std::to_string(task_no) +
                       " is not set up in this database (no tconvertset row, no setting)");
  }
  TConfig config;
  LoadTaskConfig(config, gbk_connection_string, task_no);
  ClampTaskConfig(config);  // shows what the task uses
  TTranConfig store(gbk_connection_string, task_no);
  out << "Task " << task_no << ", section " << kTaskConfigSection << ":\n";
  for (const TaskSetting& setting : TaskSettings()) {
    const std::optional<std::string> stored = store.FindString(kTaskConfigSection, setting.key);
    out << "  " << setting.key << " = ";
    if (setting.secret) {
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
    } else if (IsInteger(setting) && std::to_string(*TryStrToInt(*stored)) != in_use) {
      out << '"' << platform::GbkToUtf8(*stored) << "\" (out of range: " << in_use << " is used)\n";
    } else {
      out << '"' << in_use << "\"\n";
    }
  }
}

std::string SetSetting(const std::string& connection_string, std::int64_t task_no,
                       const std::string& key, const std::string& value) {
  const TaskSetting& setting = FindSetting(key);
  if (IsInteger(setting) && !TryStrToInt(value)) {
    throw RefusedInput(std::string(setting.key) + " takes an integer, not \"" + value + "\"");
  }
  if (setting.secret && value.empty()) {
    throw RefusedInput(std::string("an empty ") + setting.key + " is not stored");
  }
  if (setting.range) {
    const std::int32_t number = *TryStrToInt(value);
    if (number < setting.range->Min || number > setting.range->Max) {
      throw RefusedInput(std::string(setting.key) + " takes " + std::to_string(setting.range->Min) +
                         " to " + std::to_string(setting.range->Max) + ", not " + value);
    }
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
