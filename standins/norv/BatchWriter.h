// Many records written under one lock: the simulator executes every request
// record a poll finds and writes all their replies to a reply file with one
// take of the file's lock area (instead of one per record), and notes all the
// executed request records under one take of the request file's lock area.
// The protocol is the engine's: appends re-read the header under the lock,
// write the records before they raise the count; a lock that stays taken
// fails after the lock time-out with the engine's "加锁失败" message.
//
// Thread safety: a writer belongs to the thread of the TZtDBF it serves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/ZtDBF.h"
#include "platform/File.h"

namespace kestrel::norv {

class TBatchWriter {
 public:
  // `dbf` is open and gives the layout and the file; it must outlive the writer.
  TBatchWriter(TZtDBF& dbf, std::uint32_t lock_timeout_ms);

  // Record images (RecordLength bytes each, deletion flag first), in order.
  // Returns the number of the first; raises DbfError with nothing written.
  std::int32_t Append(const std::vector<std::string>& images);

  // Writes `text` (padded with blanks) into the field `column` of each record.
  // Raises DbfError; nothing is written when the lock cannot be taken.
  void WriteField(const std::vector<std::int32_t>& rec_nos, const std::string& column,
                  const std::string& text);

 private:
  void LockArea();
  void UnlockArea();

  TZtDBF& dbf_;
  std::uint32_t lock_timeout_ms_;
  platform::File file_;
};

}  // namespace kestrel::norv
