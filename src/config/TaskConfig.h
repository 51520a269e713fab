// The task settings: the nine keys of the task in the settings store's
// section "KESTREL", scoped by its task number, and the two password
// scramble keys that share the section. Start-up loads them once; the
// configuration dialog loads them when shown and saves the nine.
//
// Thread safety: plain functions on the caller's thread; each call uses a
// store (and a connection) of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/HostContract.h"

namespace kestrel {

// Default member values are the values of absent keys.
struct TConfig {
  std::string ARIP = "127.0.0.1";
  std::int32_t ARPort = 998;
  std::string BakServer;
  std::int32_t iReqSendedWait = 10;  // ms
  std::int32_t iNoReqWait = 100;     // ms
  std::string RequestFileDire;
  std::string ResponseFileDire;
  std::string BDFileDire;
  std::int32_t iTimeOut = 15;  // s
  // The most rows one request may have; a longer one is refused whole. 0 (or
  // less) for no limit.
  std::int32_t iMaxRowsPerRequest = 1000;
  // The most requests received and not yet answered; 0 for no limit.
  std::int32_t iMaxWaiting = 100000;
  // No built-in keys: an installation sets them (kestrel-db settings set).
  std::string PasswordScrambleKey;
  std::string PasswordFallbackKey;
};

inline const char* const kTaskConfigSection = "KESTREL";

// The values an integer setting may take, both ends included.
struct TSettingRange {
  std::int32_t Min;
  std::int32_t Max;
};
// What the dialog's up-downs can set, and the cap's own bounds.
inline constexpr TSettingRange kTimeOutRange{15, 60};
inline constexpr TSettingRange kReqSendedWaitRange{0, 500};
inline constexpr TSettingRange kNoReqWaitRange{10, 1000};
inline constexpr TSettingRange kMaxWaitingRange{0, 1000000};

// One key of the section: its name, its member, whether it is a secret
// (never shown) and whether SaveTaskConfig writes it, and for a bounded
// integer its range.
struct TaskSetting {
  const char* key;
  std::variant<std::string TConfig::*, std::int32_t TConfig::*> member;
  bool secret;
  bool saved;
  std::optional<TSettingRange> range = std::nullopt;
};

// Every key, in the order they are loaded and saved.
const std::vector<TaskSetting>& TaskSettings();

// Puts every bounded setting of `config` that lies beyond its range at its
// nearest bound; returns one text per value moved ("iReqSendedWait=99999
// (0~500): 500"), empty when all were in range.
std::vector<std::string> ClampTaskConfig(TConfig& config);

// Fills `config` from the store of the record's task number, asking the host
// for the connection string. Store errors pass as ConfigError, a connection
// string that cannot be used as ConnectionStringError.
void LoadTaskConfig(TConfig& config, const TTaskRecord& record);
void LoadTaskConfig(TConfig& config, const std::string& connection_string, std::int64_t task_no);

// Writes the nine task settings (not the scramble keys); true.
bool SaveTaskConfig(const TConfig& config, const TTaskRecord& record);
bool SaveTaskConfig(const TConfig& config, const std::string& connection_string,
                    std::int64_t task_no);

// The text start-up fails with when neither scramble key is set (GBK).
const std::string& ScrambleKeysMissingMessage();
// Throws ConfigError(ScrambleKeysMissingMessage()) when both keys are empty.
void CheckScrambleKeys(const TConfig& config);

}  // namespace kestrel
