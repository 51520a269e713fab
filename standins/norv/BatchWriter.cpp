/*
 * Writes record images and single fields straight into a DBF file through a handle of its own,
 * using the TZtDBF only for the file name and layout. Append and WriteField each take the lock
 * area once for the whole call and release it on success and on failure alike. Positions are
 * computed from 1-based record numbers, and Append's result can be used as such a number later.
 */
#include "norv/BatchWriter.h"

#include <algorithm>
#include <array>

#include "dbf/DbfFormat.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel::norv {

using namespace dbf_format;

TBatchWriter::TBatchWriter(TZtDBF& dbf, std::uint32_t lock_timeout_ms)
    : dbf_(dbf),
      lock_timeout_ms_(lock_timeout_ms),
      file_(platform::File::Open(dbf.FileName(), platform::FileMode::kOpenExisting)) {}

// The first attempt comes before the clock starts, so a time-out of 0 still tries once. After that
// it retries without a pause of its own until the time is up, then reports the number of attempts.
void TBatchWriter::LockArea() {
  std::uint32_t attempts = 1;
  if (file_.TryLock(kLockAreaOffset, kLockAreaLength)) return;
  const std::uint32_t start = platform::GetTickCount();
  while (platform::TicksSince(start) < lock_timeout_ms_) {
    ++attempts;
    if (file_.TryLock(kLockAreaOffset, kLockAreaLength)) return;
  }
  throw DbfError(dbf_.FileName() + GBK("加锁失败:尝试加锁次数:") + std::to_string(attempts) +
                 GBK("尝试加锁时间:") + std::to_string(lock_timeout_ms_));
}

void TBatchWriter::UnlockArea() { file_.Unlock(kLockAreaOffset, kLockAreaLength); }

std::int32_t TBatchWriter::Append(const std::vector<std::string>& images) {
  if (images.empty()) return 0;
  const std::size_t length = dbf_.RecordLength();
  std::string bytes;
  bytes.reserve(images.size() * length + 1);
  for (const std::string& image : images) {
    // Checked before the lock is taken: one image of the wrong length would shift every record
    // after it.
    if (image.size() != length) throw DbfError(dbf_.FileName() + GBK("写文件失败！"));
    bytes += image;
  }
  bytes += static_cast<char>(kEndOfFile);
  LockArea();
  try {
    std::array<std::uint8_t, kHeaderSize> header;
    if (file_.ReadAt(0, header.data(), header.size()) != static_cast<std::int64_t>(kHeaderSize)) {
      throw DbfError(dbf_.FileName() + GBK("读取文件头失败，或不是有效的DBF文件！"));
    }
    // Read under the lock because another writer may have appended since dbf_ last looked at the
    // header.
    const std::uint32_t count = ReadLE32(&header[kRecordCountAt]);
    // With a header of 300 bytes, records of 100 and a count of 5, writing starts at 800, over the
    // old end-of-file byte; the new one follows the last image.
    const std::int64_t offset =
        dbf_.HeaderLength() + static_cast<std::int64_t>(count) * static_cast<std::int64_t>(length);
    // After a failed or short write the old count still stands, so the next Append starts at the
    // same offset and overwrites what was left.
    if (file_.WriteAt(offset, bytes.data(), bytes.size()) !=
        static_cast<std::int64_t>(bytes.size())) {
      throw DbfError(dbf_.FileName() + GBK("写文件失败！"));
    }
    // The count goes up only after the records are in place.
    WriteLE32(&header[kRecordCountAt], count + static_cast<std::uint32_t>(images.size()));
    if (file_.WriteAt(0, header.data(), header.size()) != static_cast<std::int64_t>(kHeaderSize)) {
      throw DbfError(dbf_.FileName() + GBK("写文件头失败"));
    }
    UnlockArea();
    // Record numbers start at 1: with 5 records before, the first new one is 6.
    return static_cast<std::int32_t>(count + 1);
  } catch (...) {
    // file_ stays open as long as the writer, so a lock left here would keep blocking other
    // writers.
    UnlockArea();
    throw;
  }
}

void TBatchWriter::WriteField(const std::vector<std::int32_t>& rec_nos, const std::string& column,
                              const std::string& text) {
  if (rec_nos.empty()) return;
  const TField& field = dbf_.FieldByName(column);
  // Cut or padded to the exact field width, so that the old content is fully replaced and the next
  // field is not touched.
  std::string value = text.substr(0, static_cast<std::size_t>(field.Length()));
  value.resize(static_cast<std::size_t>(field.Length()), ' ');
  LockArea();
  try {
    for (const std::int32_t rec_no : rec_nos) {
      // With a header of 300, records of 100 and a displacement of 21, record 3 gives 300 + 200 +
      // 21 = 521.
      const std::int64_t offset = dbf_.HeaderLength() +
                                  static_cast<std::int64_t>(rec_no - 1) * dbf_.RecordLength() +
                                  field.Displacement();
      if (file_.WriteAt(offset, value.data(), value.size()) !=
          static_cast<std::int64_t>(value.size())) {
        throw DbfError(dbf_.FileName() + GBK("写文件失败！"));
      }
    }
    UnlockArea();
  } catch (...) {
    UnlockArea();
    throw;
  }
}

}  // namespace kestrel::norv
