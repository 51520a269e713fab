// What kestrel-db does, one function per command, so that the tests call
// them without a process. Texts from and to the operator are UTF-8; the
// database layer's are GBK.
//
// Thread safety: plain functions.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kestrel::tools {

// The file's text without its trailing line break and blanks; throws
// std::runtime_error when it cannot be read or is empty.
std::string ReadConnectionStringFile(const std::string& path);

// A task as `init` and `task add` set it up: a task can start on it once
// the AR address and a scramble key are set.
struct TaskSetup {
  std::int64_t task_no = 1;
  // The three exchange folders; an empty one is not stored (the task's
  // default, empty, stands). Only absolute folders are taken: a relative one
  // would depend on the host's working folder.
  std::string request_dir;
  std::string response_dir;
  std::string target_dir;
};

// The schema, then the task: its tconvertset row with six threads, the
// folders given, and the business date `business_date` (YYYYMMDD; empty:
// today's). No key is stored. Throws RefusedInput for a relative folder or
// a date that is not one, before anything is written.
void InitDatabase(const std::string& connection_string, const TaskSetup& task,
                  const std::string& business_date);
// The schema and the demo seed (the demo's task 1, keys and relative folders
// included).
void InitDemoDatabase(const std::string& connection_string);
// One more task on a database that has the tables; RefusedInput when the
// task has a tconvertset row already.
void AddTask(const std::string& connection_string, const TaskSetup& task);

// Sets the business date (YYYYMMDD) that sf_init_date gives on a database made
// by `init`; RefusedInput for a text that is not a date.
void SetBusinessDate(const std::string& connection_string, const std::string& business_date);

// Every task setting of `task_no` with its value, "(default)" when the key is
// absent; secrets show only whether they are set. RefusedInput for a task
// the database does not know (no tconvertset row and no setting).
void ShowSettings(const std::string& connection_string, std::int64_t task_no, std::ostream& out);

// Whether `key` names one of the scramble keys, whose value is a secret.
bool IsSecretSetting(const std::string& key);

// Stores one task setting; `key` must be one of the known keys (in any
// letter case) and an integer key's value an integer; a secret is never
// empty. Returns the key as the task spells it. Throws RefusedInput for a
// value it does not store, std::runtime_error otherwise.
std::string SetSetting(const std::string& connection_string, std::int64_t task_no,
                       const std::string& key, const std::string& value);

// The business date as the database gives it.
std::string BusinessDateText(const std::string& connection_string);

}  // namespace kestrel::tools
