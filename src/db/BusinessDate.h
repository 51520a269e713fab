// The business date, as the database function sf_init_date gives it
// ("select sf_init_date from dual"), read through the pooled TLockAdoQuery.
//
// Thread safety: any thread; the pooled query's lock is held for the read.
#pragma once

#include <cstdint>
#include <string>

#include "db/U_ResourceManager.h"
#include "db/ztOpenSql.h"

namespace kestrel {

constexpr std::uint32_t kBusinessDateRetryPauseMs = 3000;

struct BusinessDatePauses {
  std::uint32_t open_retry_ms = kOpenSqlRetryPauseMs;      // ztOpenSql's pause
  std::uint32_t reconnect_ms = kBusinessDateRetryPauseMs;  // message-pumping wait after a failure
};

// The first field of the first row as text. On a failing statement the pooled
// query is given its connection string again, so that the next use connects
// afresh, and DbError "调用ztGetDateTime时出错！" + message is raised; no row
// raises "调用ztGetDateTime时获取系统初始化时间失败！".
std::string ztGetDateTime(TResourceManager& manager = ResourceManager(),
                          const BusinessDatePauses& pauses = {});

// ztGetDateTime as a decimal integer ("20261222"); any other text raises
// DbError "'<text>' is not a valid integer value".
std::int32_t GetBusinessDate(TResourceManager& manager = ResourceManager(),
                             const BusinessDatePauses& pauses = {});

}  // namespace kestrel
