// Processed marks: the one routine that writes a reply record's mark ("X"
// handled, "F" not usable) into its BYZD column, under the record's lock, so
// that the batch-order client and the task's readers both see it.
//
// Thread safety: the routine takes no lock of its own; the file object
// belongs to the calling thread (the matcher or one reader).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

class TZtDBF;
class TZtWriteLog;
struct TDbfOpt;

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

// The roles that write many "X" marks hold them up to this long and write
// those of neighbouring records under one lock: on Windows each lock of a
// reply file is a call into the system (under Wine a round trip to its
// server). Held marks are written at once when this many wait.
inline constexpr std::uint32_t kMarkGatherMs = 20;
inline constexpr std::size_t kMostHeldMarks = 1024;

// Notes record `rec_no` of the file for an "X" mark to be written later
// (WriteHeldMarks).
void HoldHandledMark(TDbfOpt& file, std::int32_t rec_no);
// Writes the held marks of the file when the first has waited
// kMarkGatherMs, when kMostHeldMarks wait, or (`all`) now: a lock for the
// records within 64 of each other, each written unless it is marked by now;
// where such a lock is held elsewhere or the write fails, each record through
// MarkProcessed (its retries and log lines). Never raises.
void WriteHeldMarks(TDbfOpt& file, TZtWriteLog& log, bool all,
                    const std::atomic<bool>* stopped = nullptr);

}  // namespace kestrel
