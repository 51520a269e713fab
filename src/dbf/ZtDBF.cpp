/*
 * Reads and writes a dBase III table that another program may have open too, through one record
 * buffer that the field objects work on. Opening parses the header and descriptors; Go then fills
 * the buffer from a record, and Append or Edit sets a state that Post turns into a write. The
 * record count is a cached copy of the header's, read again when a position lies past it and
 * before records are appended. Locks are taken in a range far above the data, as the lock mode in
 * force asks. Records fetched ahead are dropped wherever they could differ from the file.
 */
#include "dbf/ZtDBF.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {

using namespace dbf_format;

namespace {
constexpr std::uint32_t kLockRetryPauseMs = 1;
}  // namespace

// Holds the lock of one region for a scope; the region is fixed when taken.
class TZtDBF::RecordLock {
 public:
  // A number below 1 stands for the whole lock area, which is how header reads and appends lock.
  RecordLock(TZtDBF& dbf, std::int32_t rec_no) : RecordLock(dbf, dbf.RegionFor(rec_no)) {}
  RecordLock(TZtDBF& dbf, const LockRegion& region) : dbf_(dbf), region_(region) {
    // When this raises, the object was never built and its destructor does not run, so a lock that
    // was not obtained is not released.
    dbf_.LockRecord(region_);
  }
  ~RecordLock() { dbf_.UnlockRecord(region_); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  TZtDBF& dbf_;
  LockRegion region_;
};

// Switches the lock mode for one operation and restores it afterwards.
class TZtDBF::LockModeScope {
 public:
  // Declare it before the RecordLock of the same scope: RegionFor reads the mode at the moment the
  // lock is built.
  LockModeScope(TZtDBF& dbf, TLockMode mode) : dbf_(dbf), saved_(dbf.LockMode_) {
    dbf_.LockMode_ = mode;
  }
  ~LockModeScope() { dbf_.LockMode_ = saved_; }
  LockModeScope(const LockModeScope&) = delete;
  LockModeScope& operator=(const LockModeScope&) = delete;

 private:
  TZtDBF& dbf_;
  TLockMode saved_;
};

TZtDBF::TZtDBF() = default;

TZtDBF::~TZtDBF() { Close(); }

void TZtDBF::SetFileName(const std::string& file_name) {
  if (Active_) throw DbfError(GBK("文件已经打开"));
  FileName_ = file_name;
}

void TZtDBF::SetExclusive(bool exclusive) {
  if (Active_) throw DbfError(GBK("文件已经打开"));
  Exclusive_ = exclusive;
}

void TZtDBF::RequireOpen() const {
  if (!Active_) throw DbfError(GBK("文件尚未打开"));
}

void TZtDBF::Open() {
  std::optional<platform::FileError> error;
  if (!TryOpen(error)) throw *error;
}

// A file that cannot be opened gives false with the reason in `error`. One that opens but has a
// bad structure raises instead, after being closed again. A table already open is left as it is.
bool TZtDBF::TryOpen(std::optional<platform::FileError>& error) {
  error.reset();
  if (Active_) return true;
  LockModeScope read_mode(*this, ReadLockMode());
  file_ = platform::File::TryOpen(
      FileName_, platform::FileMode::kOpenExisting,
      Exclusive_ ? platform::FileShare::kExclusive : platform::FileShare::kDenyNone, error);
  if (error) return false;
  try {
    ReadStructure();
  } catch (...) {
    ResetClosed();
    throw;
  }
  // Set before Go, which raises on a table that is not active.
  Active_ = true;
  if (KnownRecordCount() > 0) {
    try {
      Go(1);
    } catch (const std::exception&) {
      // The first record is read again by whoever positions next.
    }
  }
  return true;
}

void TZtDBF::ReadStructure() {
  field_names_.Clear();
  Fields_.Clear();
  if (!ReadHeader()) throw DbfError(Message(GBK("不是有效的DBF文件")));
  header_length_ = ReadLE16(&header_[kHeaderLengthAt]);
  record_length_ = ReadLE16(&header_[kRecordLengthAt]);
  // The division drops the terminator byte: a header of 97 bytes gives (97 - 32) / 32 = 2 fields.
  int field_count = (static_cast<int>(header_length_) - 32) / 32;
  if (field_count < 1 || field_count > kMaxFields) {
    throw DbfError(Message(GBK("的字段个数无效")));
  }

  const std::size_t area = static_cast<std::size_t>(field_count) * kDescriptorSize;
  std::vector<std::uint8_t> raw(area);
  if (file_.ReadAt(kHeaderSize, raw.data(), area) != static_cast<std::int64_t>(area)) {
    throw DbfError(Message(GBK("的字段个数错误")));
  }
  // The descriptors end at the terminator: other xBase writers put more
  // behind it within the header (a backlink), which holds no fields.
  for (int i = 0; i < field_count; ++i) {
    if (raw[static_cast<std::size_t>(i) * kDescriptorSize] == kHeaderTerminator) {
      field_count = i;
      break;
    }
  }
  if (field_count < 1) throw DbfError(Message(GBK("的字段个数无效")));
  // Byte 0 of a record is the deletion flag, so fields start at 1. Positions are summed from the
  // lengths, not taken from the descriptor: lengths 8 and 10 give positions 1 and 9, and the
  // record must have at least 19 bytes.
  std::uint32_t displacement = 1;
  for (int i = 0; i < field_count; ++i) {
    const std::uint8_t* d = raw.data() + static_cast<std::size_t>(i) * kDescriptorSize;
    TFieldDescriptor& field = descriptors_[static_cast<std::size_t>(i)];
    // A name ends at its first zero byte, or fills all 11 bytes when there is none.
    const void* zero = std::memchr(d, 0, kNameWidth);
    field.name.assign(reinterpret_cast<const char*>(d),
                      zero ? static_cast<const std::uint8_t*>(zero) - d : kNameWidth);
    field.type = static_cast<char>(d[kTypeAt]);
    field.length = d[kLengthAt];
    field.decimals = d[kDecimalsAt];
    field.displacement = displacement;
    displacement += field.length;
  }
  // A record shorter than its fields would let a field reach past the buffer.
  if (record_length_ < displacement) throw DbfError(Message(GBK("不是有效的DBF文件")));

  // Two records long: the first half is the current record. The second half holds ReadRecord's
  // saved copy, and its first byte takes the end-of-file mark when a single record is appended.
  RecordBuffer_ = std::make_unique<char[]>(2 * static_cast<std::size_t>(record_length_));
  FillBufferWithSpaces();
  FieldCount_ = field_count;
  for (int i = 0; i < field_count; ++i) {
    Fields_.Add(std::make_unique<TField>(RecordBuffer_, descriptors_[static_cast<std::size_t>(i)]));
  }
  field_names_.Build(Fields_);
}

void TZtDBF::Close() {
  if (!Active_) return;
  ResetClosed();
}

// TryOpen calls this directly for a failed open, because Close returns at once while Active_ is
// still false. Records collected in an unfinished append batch are discarded, not written.
void TZtDBF::ResetClosed() {
  file_.Close();
  DropReadAhead();
  append_batch_.clear();
  append_batch_count_ = 0;
  in_append_batch_ = false;
  RecordBuffer_.reset();
  FieldCount_ = 0;
  RecNo_ = 0;
  Bof_ = true;
  Eof_ = true;
  State_ = dbfBrowse;
  Active_ = false;
}

// 64 bits wide, so that a header count above the 32-bit signed range stays positive in
// comparisons.
std::int64_t TZtDBF::KnownRecordCount() const { return ReadLE32(&header_[kRecordCountAt]); }

std::int32_t TZtDBF::RecordCount() const {
  RequireOpen();
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(KnownRecordCount(), std::numeric_limits<std::int32_t>::max()));
}

// Record numbers start at 1. With a header of 97 bytes and records of 19, record 1 lies at 97 and
// record 3 at 97 + 2 * 19 = 135. The arithmetic is done in 64 bits.
std::int64_t TZtDBF::RecordOffset(std::int32_t rec_no) const {
  return header_length_ + (static_cast<std::int64_t>(rec_no) - 1) * record_length_;
}

// The empty region returned for lmNone has length 0, which LockRecord and UnlockRecord take as
// nothing to do. A single record's region mirrors its place in the data, moved up by
// kLockAreaOffset, so different records can be locked independently while the whole area excludes
// them all.
TZtDBF::LockRegion TZtDBF::RegionFor(std::int32_t rec_no) const {
  if (LockMode_ == lmNone) return {};
  if (LockMode_ == lmArea || rec_no < 1) return {kLockAreaOffset, kLockAreaLength};
  // 32-bit offsets as the Windows lock call takes them (high word zero).
  const std::uint32_t offset =
      kLockAreaOffset + header_length_ + static_cast<std::uint32_t>(rec_no - 1) * record_length_;
  return {offset, record_length_};
}

// Tries until the lock comes free or LockTimeout has passed. The other
// program holds a lock for the few writes of a record or a batch, so one
// retry comes at once; every later one follows a millisecond's sleep, so that
// a longer wait sleeps in the kernel instead of taking the processor from
// the holder.
void TZtDBF::LockRecord(const LockRegion& region) {
  if (region.length == 0) return;
  // A free lock, the usual case, needs no clock: the wait is timed from the
  // first refusal, one system call after the first attempt.
  std::uint32_t attempts = 1;
  if (file_.TryLock(region.offset, region.length)) return;
  const std::uint32_t start = platform::GetTickCount();
  for (;;) {
    const std::uint32_t now = platform::GetTickCount();
    // The second branch covers a tick counter that has wrapped past 0xFFFFFFFF: start 0xFFFFFFF0
    // and now 0x10 give 15 + 16 = 31 ms.
    const std::uint32_t elapsed = now >= start ? now - start : (0xFFFFFFFFu - start) + now;
    // With a timeout of 0 the first refusal is final, as 0 ms elapsed already reaches it.
    if (elapsed >= LockTimeout_) {
      throw DbfError(Message(GBK("加锁失败:尝试加锁次数:") + std::to_string(attempts) +
                             GBK("尝试加锁时间:") + std::to_string(LockTimeout_)));
    }
    if (attempts > 1) platform::SleepMs(kLockRetryPauseMs);
    ++attempts;
    if (file_.TryLock(region.offset, region.length)) return;
  }
}

void TZtDBF::UnlockRecord(const LockRegion& region) {
  if (region.length != 0) file_.Unlock(region.offset, region.length);
}

// Reads into a separate array first, so that a short read returns false and leaves the known
// header intact. A lock that cannot be had raises instead.
bool TZtDBF::ReadHeader() {
  DropReadAhead();  // fetched records never outlive the count they were read under
  RecordLock lock(*this, 0);
  std::array<std::uint8_t, kHeaderSize> fresh;
  if (file_.ReadAt(0, fresh.data(), fresh.size()) != static_cast<std::int64_t>(fresh.size())) {
    return false;
  }
  header_ = fresh;
  return true;
}

void TZtDBF::TryReadHeader() {
  try {
    ReadHeader();
  } catch (const std::exception&) {
    // Positioning goes on with the count it knows.
  }
}

void TZtDBF::SetReadAhead(std::int32_t records) {
  // A value of 1 turns fetching ahead off, since ReadRecord uses it only above 1.
  read_ahead_ = std::max(records, 1);
  DropReadAhead();
}

// Serves a record from the fetched block, or fetches a new block starting at it. On false neither
// the buffer nor RecNo_ has changed, and ReadRecord goes on to its own read with retries.
bool TZtDBF::ReadAheadRecord(std::int32_t rec_no) {
  if (rec_no < ahead_first_ || rec_no >= ahead_first_ + ahead_count_) {
    DropReadAhead();
    const std::int64_t known = KnownRecordCount();
    if (rec_no < 1 || rec_no > known) return false;
    // Never asks beyond the known count: with 100 records a fetch and 250 known, a fetch at 201
    // wants 50.
    const std::int64_t wanted = std::min<std::int64_t>(read_ahead_, known - rec_no + 1);
    // Sized once for the most records, so that a fetch never clears new room.
    const std::size_t room = static_cast<std::size_t>(read_ahead_) * record_length_;
    if (ahead_.size() != room) ahead_.resize(room);
    const std::int64_t got = file_.ReadAt(RecordOffset(rec_no), ahead_.data(),
                                          static_cast<std::size_t>(wanted) * record_length_);
    if (got < record_length_) return false;
    ahead_first_ = rec_no;
    // Only whole records count: 1000 bytes of 19-byte records make 52, and the last 12 bytes are
    // ignored. The divisor is at least 1 because ReadStructure refuses a record shorter than its
    // fields and flag.
    ahead_count_ = static_cast<std::int32_t>(got / record_length_);
  }
  std::memcpy(RecordBuffer_.get(),
              ahead_.data() + static_cast<std::size_t>(rec_no - ahead_first_) * record_length_,
              record_length_);
  RecNo_ = rec_no;
  return true;
}

void TZtDBF::ReadRecord(std::int32_t rec_no) {
  const LockRegion region = RegionFor(rec_no);
  // The block is used only when no lock is asked for; a locked read has to see the file as it is
  // under the lock.
  if (read_ahead_ > 1 && region.length == 0 && ReadAheadRecord(rec_no)) return;
  RecordLock lock(*this, region);
  char* current = RecordBuffer_.get();
  char* saved = current + record_length_;
  // A failed read may have overwritten part of the buffer. The copy is put back before raising, so
  // the buffer still matches the unchanged RecNo_.
  std::memcpy(saved, current, record_length_);
  const std::int64_t offset = RecordOffset(rec_no);
  // A retry count of 3 allows four reads with three pauses between them.
  for (int attempt = 1;; ++attempt) {
    const std::int64_t got = file_.ReadAt(offset, current, record_length_);
    if (got == record_length_) break;
    // The other program writes a record before it raises the count, so a
    // short record is most likely still being written: wait and read again.
    if (attempt == read_retry_count_ + 1) {
      std::memcpy(current, saved, record_length_);
      throw DbfError(Message(GBK("读取记录失败(记录号:") + std::to_string(rec_no) +
                             GBK(",记录长度:") + std::to_string(record_length_) +
                             GBK(", 读取长度:") + std::to_string(std::max<std::int64_t>(got, 0)) +
                             ")"));
    }
    if (read_retry_pause_ > 0) platform::SleepMs(read_retry_pause_);
  }
  RecNo_ = rec_no;
}

void TZtDBF::FillBufferWithSpaces() {
  std::memset(RecordBuffer_.get(), ' ', 2 * static_cast<std::size_t>(record_length_));
}

void TZtDBF::First() {
  Go(1);
  // Go(1) clears the flag when it finds a record, so it has to be set afterwards.
  Bof_ = true;
}

void TZtDBF::Prior() {
  RequireOpen();
  // From record 1 this asks for 0, which Go answers by staying on record 1 with Bof_ set.
  Go(RecNo_ - 1);
}

void TZtDBF::Next() {
  RequireOpen();
  // At the largest number the position stays put, as adding 1 would overflow.
  Go(RecNo_ == std::numeric_limits<std::int32_t>::max() ? RecNo_ : RecNo_ + 1);
}

void TZtDBF::Go(std::int32_t rec_no) {
  RequireOpen();
  LockModeScope read_mode(*this, ReadLockMode());
  // At the end, or with no records known, the header is read again so that records appended
  // meanwhile by the other program are found.
  if (KnownRecordCount() < 1 || Eof_) TryReadHeader();
  if (rec_no < 1) {
    Bof_ = true;
    if (KnownRecordCount() >= 1) {
      // A position before the start shows the first record rather than an empty buffer.
      ReadRecord(1);
      Eof_ = false;
    } else {
      Eof_ = true;
    }
    return;
  }
  if (rec_no > KnownRecordCount()) {
    // The cached count may be out of date, so the end is accepted only after a fresh look at the
    // header.
    TryReadHeader();
    if (rec_no > KnownRecordCount()) {
      // A position past the end: Next goes further, Prior comes back.
      Eof_ = true;
      Bof_ = KnownRecordCount() < 1;
      FillBufferWithSpaces();
      RecNo_ = rec_no;
      return;
    }
  }
  Bof_ = false;
  Eof_ = false;
  ReadRecord(rec_no);
}

void TZtDBF::Refresh() {
  RequireOpen();
  LockModeScope read_mode(*this, ReadLockMode());
  ReadHeader();
  // A position past the end, or none yet, has no record to read, and the buffer is left as it is.
  if (RecNo_ > 0 && RecNo_ <= KnownRecordCount()) ReadRecord(RecNo_);
}

void TZtDBF::Append() {
  RequireOpen();
  State_ = dbfAppend;
  // The spaces also set the deletion flag byte to kLiveRecordFlag. Nothing reaches the file before
  // Post.
  FillBufferWithSpaces();
}

void TZtDBF::Edit() {
  RequireOpen();
  // Post writes the whole buffer back, not just the changed fields, so the buffer must hold the
  // record at RecNo_.
  State_ = dbfEdit;
}

void TZtDBF::Post() {
  RequireOpen();
  const TDbfState state = State_;
  // Reset before the write: after a failure the table is back to browsing, and a second Post does
  // nothing.
  State_ = dbfBrowse;
  if (state == dbfEdit) PostEdit();
  if (state == dbfAppend) PostAppend();
}

void TZtDBF::PostEdit() {
  // Only an existing record is rewritten: a position before the first record
  // would land in the header, one past the end would leave a stray record.
  if (RecNo_ < 1 || RecNo_ > KnownRecordCount()) throw DbfError(Message(GBK("写文件失败！")));
  // A fetched copy of this record would otherwise be served with its old bytes.
  DropReadAhead();
  // Locks just this record whatever mode the table is set to.
  LockModeScope record_mode(*this, lmRecord);
  RecordLock lock(*this, RecNo_);
  if (file_.WriteAt(RecordOffset(RecNo_), RecordBuffer_.get(), record_length_) != record_length_) {
    throw DbfError(Message(GBK("写文件失败！")));
  }
}

void TZtDBF::PostAppend() {
  // Within a batch the record is only collected; the file, its count and RecNo_ stay unchanged
  // until EndAppendBatch.
  if (in_append_batch_) {
    append_batch_.insert(append_batch_.end(), RecordBuffer_.get(),
                         RecordBuffer_.get() + record_length_);
    ++append_batch_count_;
    return;
  }
  AppendRecords(RecordBuffer_.get(), 1);
}

void TZtDBF::BeginAppendBatch() {
  RequireOpen();
  // Records left from a batch that was not ended are discarded.
  append_batch_.clear();
  append_batch_count_ = 0;
  in_append_batch_ = true;
}

std::int32_t TZtDBF::EndAppendBatch() {
  RequireOpen();
  const std::uint32_t count = append_batch_count_;
  // Batch mode ends before the write, so a failed write leaves the table out of it with the
  // collected records dropped. The caller has to post them anew.
  in_append_batch_ = false;
  append_batch_count_ = 0;
  if (count == 0) return 0;
  try {
    append_batch_.push_back(0);  // room for the end-of-file byte
    AppendRecords(append_batch_.data(), count);
  } catch (...) {
    append_batch_.clear();
    throw;
  }
  append_batch_.clear();
  return static_cast<std::int32_t>(count);
}

// `records` needs one writable byte behind its last record for the end-of-file mark. PostAppend
// has it in the second half of the record buffer, EndAppendBatch adds it to the batch.
void TZtDBF::AppendRecords(char* records, std::uint32_t added) {
  DropReadAhead();
  RecordLock lock(*this, 0);
  // Re-read under the lock: the other program may have appended meanwhile.
  std::array<std::uint8_t, kHeaderSize> fresh;
  if (file_.ReadAt(0, fresh.data(), fresh.size()) != static_cast<std::int64_t>(fresh.size())) {
    throw DbfError(Message(GBK("读取文件头失败，或不是有效的DBF文件！")));
  }
  header_ = fresh;
  const std::uint32_t count = ReadLE32(&header_[kRecordCountAt]);
  const std::size_t records_length = static_cast<std::size_t>(record_length_) * added;
  records[records_length] = static_cast<char>(kEndOfFile);
  // The new records start right behind the last counted one, over the old end-of-file mark. With a
  // header of 97 bytes, 10 records of 19 and 2 added, 39 bytes go to offset 287 and the count
  // becomes 12.
  const std::int64_t offset = header_length_ + static_cast<std::int64_t>(count) * record_length_;
  const std::size_t length = records_length + 1;
  if (file_.WriteAt(offset, records, length) != static_cast<std::int64_t>(length)) {
    throw DbfError(Message(GBK("写文件失败！")));
  }
  // The count goes up only after the records are in place, so a reader that
  // sees the new count finds their bytes.
  WriteLE32(&header_[kRecordCountAt], count + added);
  // The whole header goes back, with its other bytes as they were just read.
  if (file_.WriteAt(0, header_.data(), header_.size()) != static_cast<std::int64_t>(kHeaderSize)) {
    throw DbfError(Message(GBK("写文件头失败")));
  }
  // The position moves to the last record appended.
  RecNo_ = static_cast<std::int32_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(count) + added, std::numeric_limits<std::int32_t>::max()));
}

// Keeps field writes off the header and off the space past the last record. The header is read
// again once before a number is refused, since the other program may have appended.
void TZtDBF::RequireRecordInFile(std::int32_t rec_no) {
  if (rec_no < 1) throw DbfError(Message(GBK("写文件失败！")));
  if (rec_no > KnownRecordCount()) {
    LockModeScope read_mode(*this, ReadLockMode());
    TryReadHeader();
    if (rec_no > KnownRecordCount()) throw DbfError(Message(GBK("写文件失败！")));
  }
}

// Only the first Length() bytes of the result are set; the rest must not be used.
std::array<char, 256> TZtDBF::FormattedField(TField& field, const std::string& value,
                                             bool keep_in_buffer) {
  // The field formats the value in the buffer; another record's buffer keeps
  // its own bytes.
  char* bytes = RecordBuffer_.get() + field.Displacement();
  const auto length = static_cast<std::size_t>(field.Length());  // at most 255
  std::array<char, 256> kept, formatted;
  std::memcpy(kept.data(), bytes, length);
  field.SetAsString(value);
  std::memcpy(formatted.data(), bytes, length);
  if (!keep_in_buffer) std::memcpy(bytes, kept.data(), length);
  return formatted;
}

void TZtDBF::WriteField(std::int32_t rec_no, std::string_view name, const std::string& value) {
  TField& field = FieldByName(name);
  RequireRecordInFile(rec_no);
  // The buffer takes the new value only when it holds this very record, so that it keeps matching
  // the file.
  const std::array<char, 256> formatted = FormattedField(field, value, rec_no == RecNo_);
  const auto length = static_cast<std::size_t>(field.Length());
  LockModeScope record_mode(*this, lmRecord);
  RecordLock lock(*this, rec_no);
  // Only the field's own bytes are written, so the record's other fields stay as another program
  // may have left them.
  if (file_.WriteAt(RecordOffset(rec_no) + field.Displacement(), formatted.data(), length) !=
      static_cast<std::int64_t>(length)) {
    // After a failed write the field's bytes in the file are uncertain, so the fetched copy cannot
    // be relied on.
    DropReadAhead();
    throw DbfError(Message(GBK("写文件失败！")));
  }
  // A fetched record stays as the file now holds it: a reader marking the
  // records it walks keeps what it fetched.
  if (rec_no >= ahead_first_ && rec_no < ahead_first_ + ahead_count_) {
    std::memcpy(ahead_.data() + static_cast<std::size_t>(rec_no - ahead_first_) * record_length_ +
                    field.Displacement(),
                formatted.data(), length);
  }
}

// Sets one field in many records with one lock, one read and at most one write. It does not wait:
// false means another program holds a lock in the range, and the caller may try later. `keep` sees
// each record as read under the lock and decides whether it is changed; `kept` receives the
// numbers it accepted.
bool TZtDBF::WriteFieldOfRecords(std::string_view name, const std::vector<std::int32_t>& rec_nos,
                                 const std::string& value, const TRecordCheck& keep,
                                 std::vector<std::int32_t>& kept) {
  TField& field = FieldByName(name);
  kept.clear();
  if (rec_nos.empty()) return true;
  DropReadAhead();
  const std::int32_t first = rec_nos.front();
  const std::int32_t last = rec_nos.back();
  // The order matters because the first and last numbers bound the locked span, and the binary
  // search below relies on it too.
  if (first < 1 || !std::is_sorted(rec_nos.begin(), rec_nos.end())) {
    throw DbfError(Message(GBK("写文件失败！")));
  }
  RequireRecordInFile(last);
  const std::array<char, 256> formatted =
      FormattedField(field, value, std::binary_search(rec_nos.begin(), rec_nos.end(), RecNo_));
  const auto length = static_cast<std::size_t>(field.Length());
  LockModeScope record_mode(*this, lmRecord);
  LockRegion region = RegionFor(first);
  const std::size_t span = static_cast<std::size_t>(last - first + 1) * record_length_;
  // Stretches the first record's region to the end of the last: records 5 to 8 of 19 bytes lock 76
  // bytes, including those between that are not listed.
  region.length = span;
  if (!file_.TryLock(region.offset, region.length)) return false;
  // Gives the lock back on every way out, also when a read, a write or `keep` raises. RecordLock
  // does not fit here, as it would wait for the lock.
  struct Unlock {
    TZtDBF& dbf;
    const LockRegion& region;
    ~Unlock() { dbf.UnlockRecord(region); }
  } unlock{*this, region};
  span_.resize(span);
  if (file_.ReadAt(RecordOffset(first), span_.data(), span) != static_cast<std::int64_t>(span)) {
    throw DbfError(Message(GBK("写文件失败！")));
  }
  for (const std::int32_t rec_no : rec_nos) {
    // A number listed twice is changed and reported once.
    if (!kept.empty() && kept.back() == rec_no) continue;
    char* record = span_.data() + static_cast<std::size_t>(rec_no - first) * record_length_;
    if (!keep(rec_no, record)) continue;
    std::memcpy(record + field.Displacement(), formatted.data(), length);
    kept.push_back(rec_no);
  }
  if (kept.empty()) return true;
  // Writes from the first kept field to the end of the last, with the bytes between as read under
  // the lock. For first = 5, kept records 6 and 8, and a 10-byte field at 9 in 19-byte records,
  // that is bytes 28 to 76 of the span.
  const std::size_t from =
      static_cast<std::size_t>(kept.front() - first) * record_length_ + field.Displacement();
  const std::size_t to = static_cast<std::size_t>(kept.back() - first) * record_length_ +
                         field.Displacement() + length;
  if (file_.WriteAt(RecordOffset(first) + static_cast<std::int64_t>(from), span_.data() + from,
                    to - from) != static_cast<std::int64_t>(to - from)) {
    throw DbfError(Message(GBK("写文件失败！")));
  }
  return true;
}

// Takes no lock and leaves the buffer, the position and the cached count alone. The result is
// below `count` when the known records end sooner or the file holds fewer whole ones, and `out` is
// cut to match.
std::int32_t TZtDBF::ReadRecordsOf(std::int32_t first, std::int32_t count, std::vector<char>& out) {
  RequireOpen();
  const std::int64_t known = KnownRecordCount();
  if (first < 1 || count < 1 || first > known) {
    out.clear();
    return 0;
  }
  const std::int64_t wanted = std::min<std::int64_t>(count, known - first + 1);
  out.resize(static_cast<std::size_t>(wanted) * record_length_);
  const std::int64_t got = file_.ReadAt(RecordOffset(first), out.data(), out.size());
  // A failed read counts as 0 bytes, and a partly written last record is left out.
  const std::int64_t whole = std::max<std::int64_t>(got, 0) / record_length_;
  out.resize(static_cast<std::size_t>(whole) * record_length_);
  return static_cast<std::int32_t>(whole);
}

// Reads the field straight from the file without a lock and without moving the position. Only the
// first Length() bytes are filled.
bool TZtDBF::ReadFieldOf(std::int32_t rec_no, std::string_view name, std::array<char, 256>& bytes) {
  const TField& field = FieldByName(name);
  if (rec_no < 1) return false;
  if (rec_no > KnownRecordCount()) {
    LockModeScope read_mode(*this, ReadLockMode());
    TryReadHeader();
    if (rec_no > KnownRecordCount()) return false;
  }
  const auto length = static_cast<std::size_t>(field.Length());
  return file_.ReadAt(RecordOffset(rec_no) + field.Displacement(), bytes.data(), length) ==
         static_cast<std::int64_t>(length);
}

// ReadStructure rebuilds the field list on opening, so do not keep the reference across a reopen.
TField& TZtDBF::FieldByName(std::string_view name) {
  RequireOpen();
  const int index = field_names_.Find(name);
  if (index < 0) throw DbfError(Message(GBK("找不到字段") + std::string(name)));
  return Fields_.Items(index);
}

// The copy from the last header read or append, not a fresh look at the file.
const std::array<std::uint8_t, kHeaderSize>& TZtDBF::Header() const {
  RequireOpen();
  return header_;
}

std::uint16_t TZtDBF::HeaderLength() const {
  RequireOpen();
  return header_length_;
}

std::uint16_t TZtDBF::RecordLength() const {
  RequireOpen();
  return record_length_;
}

// Points at RecordLength() bytes, deletion flag first, with no terminating zero. Closing the table
// frees them.
const char* TZtDBF::RecordBuffer() const {
  RequireOpen();
  return RecordBuffer_.get();
}

}  // namespace kestrel
