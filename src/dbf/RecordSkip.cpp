/*
 * Skips over finished records in blocks read by ReadRecordsOf and tested in memory, so the table's
 * position and buffer stay untouched. One search walks forward in growing blocks, the other walks
 * back from the end in blocks of fixed size. Both take a block shorter than asked for as the point
 * where the file holds less than its header counts.
 */
#include "dbf/RecordSkip.h"

#include <algorithm>
#include <vector>

namespace kestrel {

std::int32_t FirstUnfinishedRecord(TZtDBF& dbf, std::int32_t first, const TFinishedRecord& finished,
                                   std::int32_t most_per_read) {
  return FirstUnfinishedRecordUpTo(dbf, first, dbf.RecordCount(), finished, most_per_read);
}

std::int32_t FirstUnfinishedRecordUpTo(TZtDBF& dbf, std::int32_t first, std::int32_t last,
                                       const TFinishedRecord& finished,
                                       std::int32_t most_per_read) {
  const std::int32_t count = std::min(last, dbf.RecordCount());
  const std::size_t length = dbf.RecordLength();
  std::vector<char> records;
  std::int32_t at = std::max(first, 1);
  std::int32_t per_read = std::min<std::int32_t>(64, most_per_read);
  // With the default limit the reads fetch 64, 512 and then 4096 records each.
  for (; at <= count; per_read = std::min(per_read * 8, most_per_read)) {
    const std::int32_t wanted = std::min(per_read, count - at + 1);
    const std::int32_t got = dbf.ReadRecordsOf(at, wanted, records);
    for (std::int32_t i = 0; i < got; ++i, ++at) {
      if (!finished(records.data() + static_cast<std::size_t>(i) * length)) return at;
    }
    if (got < wanted) return at;  // counted, not in the file
  }
  return at;
}

std::int32_t FirstOfUnfinishedTail(TZtDBF& dbf, const TFinishedRecord& finished,
                                   std::int32_t per_read) {
  const std::size_t length = dbf.RecordLength();
  std::vector<char> records;
  std::int32_t first_unfinished = dbf.RecordCount() + 1;
  // With 10000 records and 4096 a read, the blocks are 5905-10000, 1809-5904 and 1-1808.
  for (std::int32_t end = dbf.RecordCount(); end > 0;) {
    const std::int32_t first = std::max(1, end - per_read + 1);
    const std::int32_t got = dbf.ReadRecordsOf(first, end - first + 1, records);
    bool all_finished = got == end - first + 1;
    for (std::int32_t i = got - 1; i >= 0; --i) {
      if (finished(records.data() + static_cast<std::size_t>(i) * length)) continue;
      all_finished = false;
      first_unfinished = first + i;
    }
    // The first record missing from a short block counts as unfinished too.
    if (got < end - first + 1) first_unfinished = std::min(first_unfinished, first + got);
    if (all_finished) break;
    end = first - 1;
  }
  return first_unfinished;
}

}  // namespace kestrel
