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

}  // namespace kestrel
