/*
 * Runs a caller's query in a loop of close, set statement and open, leaving it on success or once
 * a failure is judged final. A static lock is held for the whole loop, so a second caller waits
 * through the retries of the first.
 */
#include "db/ztOpenSql.h"

#include "db/DbError.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Mutex.h"

namespace kestrel {
namespace {

constexpr int kOracleRetries = 3;

Mutex& OpenLock() {
  static Mutex lock;
  return lock;
}

}  // namespace

void ztOpenSql(DbQuery* query, const std::string& sql, const DbParams& params,
               std::uint32_t retry_pause_ms) {
  if (query == nullptr) throw DbError(GBK("在调用函数ztOpenSql时，发现TAdoQury未初始化!"));
  MutexLock guard(OpenLock());
  for (int failures = 0;;) {
    try {
      query->Close();
      query->SetSql(sql, params);
      query->Open();
      return;
    } catch (const std::exception& e) {
      platform::SleepMs(retry_pause_ms);
      ++failures;
      const std::string message = e.what();
      // This failure is already counted, so with kOracleRetries at 3 the fourth "ORA-" error is
      // the one thrown.
      if (message.find("ORA-") == std::string::npos || failures > kOracleRetries) {
        throw DbError(message + "[SQL]" + query->Sql());
      }
      try {
        query->ReopenConnection();
      } catch (const std::exception&) {
        // The next attempt reports what is wrong with the connection.
      }
    }
  }
}

}  // namespace kestrel
