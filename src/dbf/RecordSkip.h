// Where a day file's unfinished records begin, found without reading the
// finished ones record by record: a restart late in the day finds millions
// of records that earlier runs dealt with, and one read each (with the
// parsing behind it) would hold forwarding up for seconds. The records are
// read some megabytes at a time and looked at in memory.
//
// Thread safety: as the TZtDBF it reads (one thread).
#pragma once

#include <cstdint>
#include <functional>

#include "dbf/ZtDBF.h"

namespace kestrel {

// The most records fetched by one read of a skip (some megabytes for the
// exchange layouts, little beside a 32-bit address space). The first read
// fetches 64 and each next one eight times as many, so that a skip that
// ends soon costs no more than reading the records one by one ahead does.
inline constexpr std::int32_t kSkipRecordsPerRead = 4096;

// Whether a record (its RecordLength bytes, deletion flag first) is one the
// skip passes over.
using TFinishedRecord = std::function<bool(const char* record)>;

// The number of the first record from `first` on that `finished` does not
// pass, else the first record that the header (as last read) counts but the
// file does not hold whole, else RecordCount() + 1. The buffer and the
// position stay as they are.
std::int32_t FirstUnfinishedRecord(TZtDBF& dbf, std::int32_t first, const TFinishedRecord& finished,
                                   std::int32_t most_per_read = kSkipRecordsPerRead);
// The same, looking no further than record `last`: the first record in
// [first, last] that `finished` does not pass (or that the file does not
// hold whole), else last + 1 (RecordCount() + 1 when `last` lies beyond it).
std::int32_t FirstUnfinishedRecordUpTo(TZtDBF& dbf, std::int32_t first, std::int32_t last,
                                       const TFinishedRecord& finished,
                                       std::int32_t most_per_read = kSkipRecordsPerRead);

// Where the unfinished tail of a file begins, for a file whose records are
// finished in order (a client executing the request file): read back from
// the end, `per_read` records a read, up to the first read in which
// `finished` passes every record. The lowest record among those read that it
// does not pass, else RecordCount() + 1. A record left unfinished before that
// read is not looked at.
std::int32_t FirstOfUnfinishedTail(TZtDBF& dbf, const TFinishedRecord& finished,
                                   std::int32_t per_read = kSkipRecordsPerRead);

}  // namespace kestrel
