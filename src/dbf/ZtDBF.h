// One dBase III file shared with the batch-order client: a current-record
// buffer, positioning, appending, rewriting and the byte-range lock protocol.
//
// The record count comes only from the header and is re-read whenever a reader
// asks for a record beyond the count it knows, moves while at the end, or calls
// Refresh: that is how the other program's appends become visible. Appends lock
// the whole lock area and re-read the header under the lock; record rewrites
// lock the record's image in the lock area; with NoLockRead set, reads take no
// lock at all.
//
// Thread safety: a TZtDBF and its fields belong to one thread. Two objects
// (in one process or two) coordinate only through the byte-range locks, which
// belong to the file handle.
//
// Failures raise DbfError with the system's message (the file name first);
// an error of the platform's file open passes through as platform::FileError.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/DbfError.h"
#include "dbf/DbfFormat.h"
#include "dbf/ZtField.h"
#include "dbf/ZtFieldNameIndex.h"
#include "platform/File.h"

namespace kestrel {

enum TDbfState { dbfBrowse, dbfEdit, dbfAppend };
enum TLockMode { lmArea, lmRecord, lmNone };

class TZtDBF {
 public:
  static constexpr std::uint32_t kDefaultLockTimeout = 4000;
  static constexpr int kDefaultReadRetryCount = 50;
  static constexpr std::uint32_t kDefaultReadRetryPause = 20;

  TZtDBF();
  ~TZtDBF();
  TZtDBF(const TZtDBF&) = delete;
  TZtDBF& operator=(const TZtDBF&) = delete;

  const std::string& FileName() const { return FileName_; }
  void SetFileName(const std::string& file_name);  // raises "文件已经打开" while open
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool exclusive);  // raises "文件已经打开" while open
  bool NoLockRead() const { return NoLockRead_; }
  void SetNoLockRead(bool no_lock_read) { NoLockRead_ = no_lock_read; }
  std::uint32_t LockTimeout() const { return LockTimeout_; }
  void SetLockTimeout(std::uint32_t ms) { LockTimeout_ = ms; }
  // A read that takes no lock may fetch up to this many records in one call
  // (at most up to the count known) and serve the next reads from them, until
  // the header is read again or this object writes (a WriteField changes the
  // fetched record with the file instead). For a reader walking the records
  // another program appends: a record below the header's count is complete,
  // so the bytes fetched with it are those a read of its own would get.
  // 1 (the default) reads each record by itself.
  void SetReadAhead(std::int32_t records);
  // A record that comes short is read again this many times, with the pause
  // between reads (tests and the fuzz target shorten both).
  int ReadRetryCount() const { return read_retry_count_; }
  void SetReadRetryCount(int count) { read_retry_count_ = count < 0 ? 0 : count; }
  std::uint32_t ReadRetryPause() const { return read_retry_pause_; }
  void SetReadRetryPause(std::uint32_t ms) { read_retry_pause_ = ms; }

  bool Active() const { return Active_; }
  std::int32_t FieldCount() const { return FieldCount_; }
  std::int32_t RecNo() const { return RecNo_; }
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  TDbfState State() const { return State_; }
  TLockMode LockMode() const { return LockMode_; }
  TFieldList& Fields() { return Fields_; }

  // Opens FileName and reads its structure; nothing if already open. A failed
  // Open leaves the object closed and reusable.
  void Open();
  // As Open, but a file that cannot be opened (often: not there yet) gives
  // false with the reason in `error` instead of an exception; a damaged
  // structure still throws.
  bool TryOpen(std::optional<platform::FileError>& error);
  void Close();

  // The record count of the last header read (no new read).
  std::int32_t RecordCount() const;
  void First();
  void Prior();
  void Next();
  void Go(std::int32_t rec_no);
  // Re-reads the header and, if the current record exists, the record.
  void Refresh();

  void Append();
  void Edit();
  // Writes what Append or Edit prepared; State is dbfBrowse afterwards, also
  // when the write fails.
  void Post();

  // Appends gathered into one write. While a batch is open, Post of an
  // appended record keeps a copy of it instead of writing it; EndAppendBatch
  // writes the kept records in their order under one hold of the append
  // lock: the header read again, the records and the end-of-file byte in one
  // write, then the count raised by their number in one header write. A
  // reader that sees the new count finds every record in place, as after
  // single appends. RecNo is the last one's number afterwards. It raises as
  // Post of an append does, and then none of them is counted; either way the
  // batch is empty and closed afterwards. Close drops a batch unwritten.
  void BeginAppendBatch();
  // The number of records written (those kept since BeginAppendBatch).
  std::int32_t EndAppendBatch();
  bool InAppendBatch() const { return in_append_batch_; }

  // Writes `value` into the field `name` of record `rec_no` in the file, as
  // the field would store it, under the record's lock: lock, one write of the
  // field's bytes at their offset, unlock. The rest of the record on disk is
  // left as it is, whatever the buffer holds; the position does not move, and
  // the buffer takes the value only when `rec_no` is the current record.
  // Raises "写文件失败！" for a record that does not exist, and what the lock
  // and the write raise.
  void WriteField(std::int32_t rec_no, std::string_view name, const std::string& value);

  // WriteField for several records at once, each of them only if `keep`
  // says so on seeing its bytes. Under one lock of the records' images from
  // the first of `rec_nos` (ascending) to the last, which excludes whoever
  // locks any of them as their own locks would: one read of those records
  // as they stand now, `keep`(record number, its RecordLength bytes) for
  // each, and one write from the first kept record's field to the last
  // one's. The bytes between are written back as just read under the lock,
  // so only the kept records' fields change. The lock is tried once: when
  // another handle holds any part of it, nothing is read or written (each
  // record's own lock then waits as WriteField's
  // does and false is returned). Otherwise true, with the kept record
  // numbers in `kept` (replacing what it held). Raises "写文件失败！" when
  // the file does not hold the last one or the read comes short, and what
  // the write raises.
  using TRecordCheck = std::function<bool(std::int32_t rec_no, const char* record)>;
  bool WriteFieldOfRecords(std::string_view name, const std::vector<std::int32_t>& rec_nos,
                           const std::string& value, const TRecordCheck& keep,
                           std::vector<std::int32_t>& kept);

  // Reads the bytes of the field `name` of record `rec_no` from the file,
  // without a lock as every read is, into `bytes` (the field's width, at most
  // 256); the buffer and the position stay as they are. False when the file
  // has no such record (the header is read again first when the count known
  // is lower) or the bytes are not all there. Raises "找不到字段".
  bool ReadFieldOf(std::int32_t rec_no, std::string_view name, std::array<char, 256>& bytes);

  // Reads up to `count` whole records from record `first` on, as they stand
  // in the file, in one read without a lock (as every read is), into `out`
  // (resized to them, RecordLength bytes each); the buffer and the position
  // stay as they are. The count is the header's as last read. Returns the
  // number of records read: fewer at the end of the file, 0 before record 1
  // or past the count. For start-up scans of whole day files, which must not
  // read record by record.
  std::int32_t ReadRecordsOf(std::int32_t first, std::int32_t count, std::vector<char>& out);

  // Case-insensitive (ASCII); raises file name + "找不到字段" + name.
  TField& FieldByName(std::string_view name);

  // Raw views for tools: the 32-byte header as last read, the layout read at
  // Open, and the current record (RecordLength bytes, deletion flag first).
  const std::array<std::uint8_t, dbf_format::kHeaderSize>& Header() const;
  std::uint16_t HeaderLength() const;
  std::uint16_t RecordLength() const;
  const char* RecordBuffer() const;
  // The open file's handle, for what asks after its identity.
  const platform::File& Handle() const { return file_; }

 private:
  struct LockRegion {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0: nothing to lock
  };
  class RecordLock;
  class LockModeScope;

  void RequireOpen() const;
  // Raises "写文件失败！" unless the file holds record `rec_no` (the header is
  // read again first when the count known is lower).
  void RequireRecordInFile(std::int32_t rec_no);
  // `value` as the field stores it; the buffer keeps it only when
  // `keep_in_buffer`.
  std::array<char, 256> FormattedField(TField& field, const std::string& value,
                                       bool keep_in_buffer);
  // The mode for the reads of Open, Go and Refresh.
  TLockMode ReadLockMode() const { return NoLockRead_ ? lmNone : LockMode_; }
  void ReadStructure();
  void ResetClosed();
  bool ReadHeader();
  void TryReadHeader();  // header-read errors ignored, as positioning does
  void ReadRecord(std::int32_t rec_no);
  // Record `rec_no` into the buffer from the fetched records, fetching them
  // first when they lack it; false when the file does not hold it whole (the
  // single read and its retries then take over).
  bool ReadAheadRecord(std::int32_t rec_no);
  void DropReadAhead() { ahead_count_ = 0; }
  std::int64_t RecordOffset(std::int32_t rec_no) const;
  std::int64_t KnownRecordCount() const;
  LockRegion RegionFor(std::int32_t rec_no) const;
  void LockRecord(const LockRegion& region);
  void UnlockRecord(const LockRegion& region);
  void FillBufferWithSpaces();
  void PostEdit();
  void PostAppend();
  // Appends `count` records laid out one after another at `records`, with
  // room for one byte more behind them.
  void AppendRecords(char* records, std::uint32_t count);
  std::string Message(const std::string& text) const { return FileName_ + text; }

  std::array<std::uint8_t, dbf_format::kHeaderSize> header_{};
  std::array<TFieldDescriptor, dbf_format::kMaxFields> descriptors_{};
  TFieldList Fields_;
  TFieldNameIndex field_names_;  // of Fields_, built at Open
  std::int32_t FieldCount_ = 0;
  platform::File file_;
  std::string FileName_;
  bool Exclusive_ = false;
  bool Active_ = false;
  std::int32_t RecNo_ = 0;
  bool Bof_ = true;
  bool Eof_ = true;
  TDbfState State_ = dbfBrowse;
  TLockMode LockMode_ = lmArea;
  std::uint32_t LockTimeout_ = kDefaultLockTimeout;
  std::unique_ptr<char[]> RecordBuffer_;
  bool NoLockRead_ = false;
  // The layout fixed at Open: later header reads refresh only the count, so a
  // header rewritten under us cannot move a read or write past the buffer.
  std::uint16_t header_length_ = 0;
  std::uint16_t record_length_ = 0;
  std::vector<char> span_;  // the records WriteFieldOfRecords rewrites
  std::int32_t read_ahead_ = 1;
  std::vector<char> ahead_;  // records ahead_first_ .. ahead_first_ + ahead_count_ - 1
  std::int32_t ahead_first_ = 0;
  std::int32_t ahead_count_ = 0;
  // The records an open append batch keeps, one after another; its room is
  // kept from batch to batch.
  std::vector<char> append_batch_;
  std::uint32_t append_batch_count_ = 0;
  bool in_append_batch_ = false;
  int read_retry_count_ = kDefaultReadRetryCount;
  std::uint32_t read_retry_pause_ = kDefaultReadRetryPause;
};

// Creates an empty file from layout lines such as "WTJG|F|11|4" or "CXLX|C|4"
// (name, type letter, length, optional decimal count). True without touching
// the file when it exists. False when the layout cannot make a valid file or
// the file cannot be written; a file it created is then removed.
bool CreateDBFFile(const std::string& file_name, const std::vector<std::string>& layout);

// Item k (1-based) of `line` split at `delimiter`; empty when k < 1 or the
// line has fewer items.
std::string GetDelimitedItem(const std::string& line, char delimiter, int k);

}  // namespace kestrel
