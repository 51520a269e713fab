// The sender ids that a restart leaves waiting for a stale reply. The
// batch-order client executes the request file's records in its own time,
// so after a restart it may still execute records written by the run before
// and append their replies after a new request with the same sender id was
// written: the rule that a reply lies beyond its file's count noted on the
// request passes them, and one account's answer would reach another's
// request. So at start-up the task learns the sender ids of the records the
// client has not executed yet (its CLBZ note, which it writes once a
// record's replies are in, is blank), and intake refuses a new request with
// such an id as it refuses one whose sender id is in flight, until the stale
// replies have come and been marked "F". Replies already in a file at
// start-up need no such guard: every new request notes a count beyond them.
//
// Thread safety: TTaskState holds one, guarded by WaitingList's lock
// (intake looks at it when it registers, the matcher when it counts a reply
// that has no request); Learn runs at start-up, on no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forward/ResponseData.h"

namespace kestrel {

class TStaleSenders {
 public:
  // The request file's records (at `path`) that the client has not executed:
  // read from the end in large reads back to the first stretch that it has
  // executed whole. A missing file gives none; a damaged one raises.
  static TStaleSenders Learn(const std::string& path);

  // One record waiting for its replies per entry of `sender_ids`.
  static TStaleSenders FromRecords(std::vector<std::int32_t> sender_ids);

  bool Holds(std::int32_t sender_id) const;
  // Counts a reply that found no request: true when it was the last one its
  // sender id waited for (a record's replies end with an error, a count of 0
  // or the count of rows it announces), which frees the id. A record already
  // counted (a reader hands a record on again until its mark is in) counts
  // once.
  bool CountReply(const TResponseData& reply);
  // Sender ids still waiting.
  std::size_t Count() const { return waiting_; }
  // The request records whose replies were awaited at start-up.
  std::int32_t RecordsLearned() const { return records_learned_; }

 private:
  struct Entry {
    std::int32_t sender_id;
    std::int32_t records;  // still waiting for their replies; 0 once free
    std::int32_t rows_seen = 0;
    // The records counted in each file, ascending.
    std::vector<std::int32_t> counted_answer_recs;
    std::vector<std::int32_t> counted_target_recs;
  };
  Entry* Find(std::int32_t sender_id);
  const Entry* Find(std::int32_t sender_id) const;

  // Sorted by sender id once learned; a freed entry stays with 0 records, so
  // that a day's worth of them costs no shifting.
  std::vector<Entry> entries_;
  std::size_t waiting_ = 0;
  std::int32_t records_learned_ = 0;
};

}  // namespace kestrel
