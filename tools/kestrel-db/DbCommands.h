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

// The schema, and after it the demo seed when `seed`.
void InitDatabase(const std::string& connection_string, bool seed);

// Every task setting of `task_no` with its value, "(default)" when the key is
// absent; secrets show only whether they are set.
void ShowSettings(const std::string& connection_string, std::int64_t task_no, std::ostream& out);

// Stores one task setting; `key` must be one of the known keys (in any
// letter case) and an integer key's value an integer. Returns the key as the
// task spells it. Throws std::runtime_error.
std::string SetSetting(const std::string& connection_string, std::int64_t task_no,
                       const std::string& key, const std::string& value);

// The business date as the database gives it.
std::string BusinessDateText(const std::string& connection_string);

}  // namespace kestrel::tools
