#include "dbf/RecordSkip.h"

#include <algorithm>
#include <vector>

namespace kestrel {

std::int32_t FirstUnfinishedRecord(TZtDBF& dbf, std::int32_t first, const TFinishedRecord& finished,
                                   std::int32_t most_per_read) {
  const std::int32_t count = dbf.RecordCount();
  const std::size_t length = dbf.RecordLength();
  std::vector<char> records;
  std::int32_t at = std::max(first, 1);
  std::int32_t per_read = std::min<std::int32_t>(64, most_per_read);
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

}  // namespace kestrel
