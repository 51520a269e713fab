#include "forward/ProcessedMarks.h"

#include <algorithm>

#include "common/U_WriteLog.h"
#include "dbf/DataDefineUnit.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// A retry's pause looks at the stop this often.
constexpr std::uint32_t kStopCheckMs = 50;

}  // namespace

bool TryMarkProcessed(TZtDBF& dbf, std::int32_t rec_no, const std::string& mark,
                      std::string& error) {
  try {
    // Only the mark's bytes, under the record's lock: the object's buffer
    // may be older than the record on disk.
    dbf.WriteField(rec_no, kMarkColumn, mark);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

void LogMarkFailure(TZtWriteLog& log, const TZtDBF& dbf, std::int32_t rec_no,
                    const std::string& mark, const std::string& error) {
  try {
    log.WriteLog(GBK("记录号[") + std::to_string(rec_no) + GBK("]标记[") + mark +
                     GBK("]向接口库[") + dbf.FileName() + GBK("]打处理标志失败:") + error,
                 "error", 0);
  } catch (const std::exception&) {
    // The mark's result stands whether or not its log line could be queued.
  }
}

bool IsLockFailure(const std::string& error) {
  return error.find(GBK("加锁失败")) != std::string::npos;
}

bool MarkProcessed(TZtDBF& dbf, std::int32_t rec_no, const std::string& mark, TZtWriteLog& log,
                   std::uint32_t retry_pause_ms, const std::atomic<bool>* stopped) {
  const auto stopping = [stopped] { return stopped != nullptr && stopped->load(); };
  const std::int32_t noted = dbf.RecNo();
  for (int retries = 0;; ++retries) {
    std::string error;
    try {
      if (retries > 0) {
        dbf.Close();
        OpenExchangeFile(dbf, dbf.FileName());
        if (noted > 0) dbf.Go(noted);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty() && TryMarkProcessed(dbf, rec_no, mark, error)) return true;
    LogMarkFailure(log, dbf, rec_no, mark, error);
    // Only the client's lock is worth waiting for; anything else fails now.
    if (!IsLockFailure(error) || retries == kMarkLockRetries) return false;
    const std::uint32_t start = platform::GetTickCount();
    while (!stopping() && platform::TicksSince(start) < retry_pause_ms) {
      platform::SleepMs(
          std::min<std::uint32_t>(retry_pause_ms - platform::TicksSince(start), kStopCheckMs));
    }
    if (stopping()) return false;
  }
}

}  // namespace kestrel
