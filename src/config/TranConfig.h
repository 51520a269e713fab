// TTranConfig: a settings store shaped like an ini file (sections, keys, text
// values) whose values are rows of the table TSYSCONFIGURE, scoped by the
// task number. Sections and keys match in any letter case; every value,
// section, key and task number reaches the database as a bound parameter.
//
// A failing statement throws ConfigError "[Error]" + the database's message
// + "[SQL]" + the statement (with its placeholders); a connection string that
// cannot be used passes as its ConnectionStringError. Nothing is retried.
//
// Thread safety: a store belongs to one thread; it has a connection of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/DbQuery.h"

namespace kestrel {

class TTranConfig {
 public:
  // Throws ConfigError "任务编号必须大于零" for a task number of 0 or less.
  // Connects with the first statement.
  TTranConfig(const std::string& connection_string, std::int64_t task_no);

  // The value of the first matching row, or nullopt when there is none.
  std::optional<std::string> FindString(const std::string& section, const std::string& key);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def);
  // `def` when the key is absent or its text is not an integer.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def);
  // Updates the matching rows, or inserts one (section and key as given)
  // when none matched; the number of rows updated or inserted.
  std::int64_t WriteString(const std::string& section, const std::string& key,
                           const std::string& value);

 private:
  std::string task_no_;
  DbQuery query_;
};

}  // namespace kestrel
