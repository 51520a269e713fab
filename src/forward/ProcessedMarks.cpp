#include "forward/ProcessedMarks.h"

#include <algorithm>
#include <vector>

#include "common/U_WriteLog.h"
#include "dbf/DataDefineUnit.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// A retry's pause looks at the stop this often.
constexpr std::uint32_t kStopCheckMs = 50;
// The most records that one lock of held marks covers.
constexpr std::int32_t kMarkSpanRecords = 64;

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

void HoldHandledMark(TDbfOpt& file, std::int32_t rec_no) {
  if (file.HeldMarks.empty()) file.HeldSince = platform::GetTickCount();
  file.HeldMarks.push_back(rec_no);
}

void WriteHeldMarks(TDbfOpt& file, TZtWriteLog& log, bool all, const std::atomic<bool>* stopped) {
  std::vector<std::int32_t>& held = file.HeldMarks;
  if (held.empty()) return;
  if (!all && platform::TicksSince(file.HeldSince) < kMarkGatherMs &&
      held.size() < kMostHeldMarks) {
    return;
  }
  // A record read again before its mark was written is held once more.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  TZtDBF& dbf = *file.Dbf;
  std::vector<std::int32_t> span;
  std::vector<std::int32_t> kept;
  for (std::size_t i = 0; i < held.size();) {
    span.clear();
    const std::int32_t first = held[i];
    while (i < held.size() && held[i] - first < kMarkSpanRecords) span.push_back(held[i++]);
    bool written = false;
    try {
      const TField& mark = dbf.FieldByName(kMarkColumn);
      const std::size_t at = mark.Displacement();
      const auto width = static_cast<std::size_t>(mark.Length());
      written = dbf.WriteFieldOfRecords(
          kMarkColumn, span, kMarkHandled,
          [&](std::int32_t, const char* record) {
            return !IsProcessedMark(StoredFieldText(record + at, width));
          },
          kept);
    } catch (const std::exception&) {
      written = false;
    }
    if (written) continue;  // a record left out was marked by now
    for (const std::int32_t rec_no : span) {
      MarkProcessed(dbf, rec_no, kMarkHandled, log, kMarkRetryPauseMs, stopped);
    }
  }
  held.clear();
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
