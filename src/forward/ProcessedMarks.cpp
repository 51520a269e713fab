#include "forward/ProcessedMarks.h"

#include "common/U_WriteLog.h"
#include "dbf/DataDefineUnit.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr int kLockRetries = 3;

}  // namespace

bool MarkProcessed(TZtDBF& dbf, std::int32_t rec_no, const std::string& mark, TZtWriteLog& log,
                   std::uint32_t retry_pause_ms) {
  const std::int32_t noted = dbf.RecNo();
  for (int retries = 0;; ++retries) {
    std::string error;
    try {
      if (retries > 0) {
        dbf.Close();
        OpenExchangeFile(dbf, dbf.FileName());
        if (noted > 0) dbf.Go(noted);
      }
      // Only the mark's bytes, under the record's lock: the object's buffer
      // may be older than the record on disk.
      dbf.WriteField(rec_no, kMarkColumn, mark);
      return true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    try {
      log.WriteLog(GBK("记录号[") + std::to_string(rec_no) + GBK("]标记[") + mark +
                       GBK("]向接口库[") + dbf.FileName() + GBK("]打处理标志失败:") + error,
                   "error", 0);
    } catch (const std::exception&) {
      // The mark's result stands whether or not its log line could be queued.
    }
    // Only the client's lock is worth waiting for; anything else fails now.
    if (error.find(GBK("加锁失败")) == std::string::npos || retries == kLockRetries) return false;
    platform::SleepMs(retry_pause_ms);
  }
}

}  // namespace kestrel
