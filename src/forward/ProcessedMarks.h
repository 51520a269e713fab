// Processed marks: the one routine that writes a reply record's mark ("X"
// handled, "F" not usable) into its BYZD column, under the record's lock, so
// that the batch-order client and the task's readers both see it.
//
// Thread safety: the routine takes no lock of its own; the file object
// belongs to the calling thread (the matcher or one reader).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrel {

class TZtDBF;
class TZtWriteLog;

inline constexpr std::uint32_t kMarkRetryPauseMs = 1000;

// One try: writes `mark` into BYZD of record `rec_no`; false with `error`
// set when it could not be written. Never raises.
bool TryMarkProcessed(TZtDBF& dbf, std::int32_t rec_no, const std::string& mark,
                      std::string& error);
// The "error" log's line for a mark that could not be written.
void LogMarkFailure(TZtWriteLog& log, const TZtDBF& dbf, std::int32_t rec_no,
                    const std::string& mark, const std::string& error);
// Whether the failure was the record's lock held elsewhere (worth a retry).
bool IsLockFailure(const std::string& error);
inline constexpr int kMarkLockRetries = 3;

// Writes `mark` into BYZD of record `rec_no` of the file `dbf` has open and
// leaves the object on the record it was on. A lock time-out is retried up to
// three times, each after `retry_pause_ms` and a re-open of the same file (as
// OpenExchangeFile does); every failure is written to `log` (category
// "error"). Once `stopped` (when given) is set, no retry is made and a
// retry's pause ends. True when written; never raises.
bool MarkProcessed(TZtDBF& dbf, std::int32_t rec_no, const std::string& mark, TZtWriteLog& log,
                   std::uint32_t retry_pause_ms = kMarkRetryPauseMs,
                   const std::atomic<bool>* stopped = nullptr);

}  // namespace kestrel
