#include "forward/StaleSenders.h"

#include <algorithm>

#include "common/Trim.h"
#include "dbf/DataDefineUnit.h"
#include "forward/RecordReaderCommon.h"
#include "platform/FileSystem.h"

namespace kestrel {
namespace {

// Records read at once from the end of the request file (some megabytes):
// the client executes the records in order, so the ones it has not reached
// lie at the end, and a stretch this long that it has executed whole ends
// the look back.
constexpr std::int32_t kRecordsPerRead = 4096;

constexpr char kExecutedColumn[] = "CLBZ";
constexpr char kSenderIdColumn[] = "WBZDYXH";

std::string_view FieldOf(const char* record, const TField& field) {
  return StoredFieldText(record + field.Displacement(), static_cast<std::size_t>(field.Length()));
}

}  // namespace

TStaleSenders TStaleSenders::Learn(const std::string& path) {
  std::vector<std::int32_t> waiting;
  if (!platform::FileExists(path)) return FromRecords(std::move(waiting));
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  const TField& executed = dbf.FieldByName(kExecutedColumn);
  const TField& sender = dbf.FieldByName(kSenderIdColumn);
  const std::size_t length = dbf.RecordLength();
  std::vector<char> records;
  for (std::int32_t end = dbf.RecordCount(); end > 0;) {
    const std::int32_t first = std::max(1, end - kRecordsPerRead + 1);
    const std::int32_t got = dbf.ReadRecordsOf(first, end - first + 1, records);
    bool all_executed = true;
    for (std::int32_t i = 0; i < got; ++i) {
      const char* record = records.data() + static_cast<std::size_t>(i) * length;
      if (!TrimView(FieldOf(record, executed)).empty()) continue;
      all_executed = false;
      // A record without a sender id can be no request's.
      if (const auto id = SenderIdOfField(FieldOf(record, sender))) waiting.push_back(*id);
    }
    if (all_executed) break;
    end = first - 1;
  }
  return FromRecords(std::move(waiting));
}

TStaleSenders TStaleSenders::FromRecords(std::vector<std::int32_t> sender_ids) {
  TStaleSenders stale;
  std::sort(sender_ids.begin(), sender_ids.end());
  stale.records_learned_ = static_cast<std::int32_t>(sender_ids.size());
  for (const std::int32_t id : sender_ids) {
    if (!stale.entries_.empty() && stale.entries_.back().sender_id == id) {
      ++stale.entries_.back().records;
    } else {
      stale.entries_.push_back({id, 1});
    }
  }
  stale.waiting_ = stale.entries_.size();
  return stale;
}

TStaleSenders::Entry* TStaleSenders::Find(std::int32_t sender_id) {
  return const_cast<Entry*>(std::as_const(*this).Find(sender_id));
}

const TStaleSenders::Entry* TStaleSenders::Find(std::int32_t sender_id) const {
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), sender_id,
                       [](const Entry& e, std::int32_t id) { return e.sender_id < id; });
  return at != entries_.end() && at->sender_id == sender_id && at->records > 0 ? &*at : nullptr;
}

bool TStaleSenders::Holds(std::int32_t sender_id) const { return Find(sender_id) != nullptr; }

bool TStaleSenders::CountReply(const TResponseData& reply) {
  if (reply.SendIdUnknown) return false;
  Entry* entry = Find(reply.SendId);
  if (entry == nullptr) return false;
  // By record, not by the last one counted: the readers hand the records
  // that start-up found on after the newer ones.
  auto& counted = reply.FromTargetFile ? entry->counted_target_recs : entry->counted_answer_recs;
  const auto at = std::lower_bound(counted.begin(), counted.end(), reply.RecNum);
  if (at != counted.end() && *at == reply.RecNum) return false;  // counted before
  counted.insert(at, reply.RecNum);
  if (reply.ErrorCode == 0 && reply.AnswerCount > 0 && ++entry->rows_seen < reply.AnswerCount) {
    return false;
  }
  entry->rows_seen = 0;
  if (--entry->records > 0) return false;
  --waiting_;
  return true;
}

}  // namespace kestrel
