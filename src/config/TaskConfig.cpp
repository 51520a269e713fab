#include "config/TaskConfig.h"

#include <algorithm>

#include "config/ConfigError.h"
#include "config/TranConfig.h"
#include "db/ConnectionString.h"
#include "db/HostRecord.h"
#include "platform/Gbk.h"

namespace kestrel {

const std::vector<TaskSetting>& TaskSettings() {
  static const std::vector<TaskSetting> settings = {
      {"ARIP", &TConfig::ARIP, false, true},
      {"ARPort", &TConfig::ARPort, false, true},
      {"BakServer", &TConfig::BakServer, false, true},
      {"iNoReqWait", &TConfig::iNoReqWait, false, true, kNoReqWaitRange},
      {"iReqSendedWait", &TConfig::iReqSendedWait, false, true, kReqSendedWaitRange},
      {"iTimeOut", &TConfig::iTimeOut, false, true, kTimeOutRange},
      {"RequestFileDire", &TConfig::RequestFileDire, false, true},
      {"ResponseFileDire", &TConfig::ResponseFileDire, false, true},
      {"BDFileDire", &TConfig::BDFileDire, false, true},
      {"iMaxRowsPerRequest", &TConfig::iMaxRowsPerRequest, false, false},
      {"iMaxWaiting", &TConfig::iMaxWaiting, false, false, kMaxWaitingRange},
      {"PasswordScrambleKey", &TConfig::PasswordScrambleKey, true, false},
      {"PasswordFallbackKey", &TConfig::PasswordFallbackKey, true, false},
  };
  return settings;
}

std::vector<std::string> ClampTaskConfig(TConfig& config) {
  std::vector<std::string> moved;
  for (const TaskSetting& setting : TaskSettings()) {
    if (!setting.range) continue;
    std::int32_t& value = config.*std::get<std::int32_t TConfig::*>(setting.member);
    const std::int32_t bound = std::clamp(value, setting.range->Min, setting.range->Max);
    if (bound == value) continue;
    moved.push_back(std::string(setting.key) + "=" + std::to_string(value) + "(" +
                    std::to_string(setting.range->Min) + "~" + std::to_string(setting.range->Max) +
                    "): " + std::to_string(bound));
    value = bound;
  }
  return moved;
}

void LoadTaskConfig(TConfig& config, const TTaskRecord& record) {
  LoadTaskConfig(config, GetConnectionString(), TaskNumberOf(record));
}

// Fills `config` key by key, so an error halfway leaves it partly loaded. A caller that must keep
// its old values loads into a copy, as FormShow does.
void LoadTaskConfig(TConfig& config, const std::string& connection_string, std::int64_t task_no) {
  TTranConfig store(connection_string, task_no);
  // Absent keys take these values, not what `config` held before: without a stored ARPort the
  // result is 998.
  const TConfig defaults;
  for (const TaskSetting& setting : TaskSettings()) {
    if (auto text = std::get_if<std::string TConfig::*>(&setting.member)) {
      config.** text = store.ReadString(kTaskConfigSection, setting.key, defaults.**text);
    } else {
      auto number = std::get<std::int32_t TConfig::*>(setting.member);
      config.*number = store.ReadInteger(kTaskConfigSection, setting.key, defaults.*number);
    }
  }
}

bool SaveTaskConfig(const TConfig& config, const TTaskRecord& record) {
  return SaveTaskConfig(config, GetConnectionString(), TaskNumberOf(record));
}

bool SaveTaskConfig(const TConfig& config, const std::string& connection_string,
                    std::int64_t task_no) {
  TTranConfig store(connection_string, task_no);
  for (const TaskSetting& setting : TaskSettings()) {
    // Leaves the stored scramble keys untouched when the dialog saves.
    if (!setting.saved) continue;
    if (auto text = std::get_if<std::string TConfig::*>(&setting.member)) {
      store.WriteString(kTaskConfigSection, setting.key, config.**text);
    } else {
      auto number = std::get<std::int32_t TConfig::*>(setting.member);
      // The store holds text, so 998 is written as "998" and parsed again by ReadInteger.
      store.WriteString(kTaskConfigSection, setting.key, std::to_string(config.*number));
    }
  }
  // A failed write leaves as an exception, so false is never returned.
  return true;
}

const std::string& ScrambleKeysMissingMessage() {
  return GBK(
      "未配置密码加密密钥：请在任务设置（KESTREL节）中设置PasswordScrambleKey或"
      "PasswordFallbackKey（kestrel-db settings set 任务号 PasswordScrambleKey）");
}

void CheckScrambleKeys(const TConfig& config) {
  // One key is enough; only the lack of both is an error.
  if (config.PasswordScrambleKey.empty() && config.PasswordFallbackKey.empty()) {
    throw ConfigError(ScrambleKeysMissingMessage());
  }
}

}  // namespace kestrel
