// One file of the log writer: the current file of one category and day,
// rotated by size ("<key>_<date>_<k>.log") and switched at a date change,
// and the lines of the writer's current pass that are not yet in it.
//
// Thread safety: used by the log writer's thread alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/LogLine.h"
#include "platform/File.h"

namespace kestrel {

// A line whose write failed, kept by the writer for its next attempt as the
// text it is in the file.
struct TFailedLogLine {
  std::string Category;
  std::string Bytes;  // "hhmmss.zzz[level][thread id]: text" CR LF, masked
  int Level = 0;
  int Attempts = 0;  // failed write attempts, this one included
};

class TLogFile {
 public:
  // `key` is the directory and base name with the category; nothing is
  // opened yet.
  TLogFile(std::string key, std::string category, const std::string& date, double max_file_size_mb);

  std::string FileName;  // full path of the current file
  double MaxFileSizeMB;
  int RotateSeq = 1;  // the next number tried for a rotated file
  std::uint32_t SizeCheckTick = 0;
  platform::File Handle;
  std::string Date;  // the "YYYY-MM-DD" in FileName
  const std::string Category;
  // Lines of this file dropped since a line last reached it.
  std::int64_t LostLines = 0;

  // Creates the current file when missing and opens it with full sharing.
  // Throws platform::FileError with the operating system's text.
  void Open();

  // More than a minute since the last size check.
  bool SizeCheckDue() const;
  // Follows the file by its name: when the path no longer names the held
  // file (removed, renamed or replaced by another program; on Windows also a
  // delete pending on the handle), closes it, creates the file again and
  // keeps the note that the new file's next line must carry (TakeNote).
  // Where a removed file can linger unseen while held (Wine reports no
  // pending delete) the handle is closed and the file opened again, which
  // lets a pending delete complete. Throws platform::FileError when the new
  // file cannot be made; the file is closed then.
  // REQUIRES: nothing pending.
  void FollowPath();
  // The note on the previous file, once, or "".
  std::string TakeNote();
  // When the check is due and the file is above the size limit: renames it
  // to the first free rotated name and starts a fresh file.
  // REQUIRES: nothing pending.
  void CheckSize();

  // Moves to the file of `today` when the date has changed.
  // REQUIRES: nothing pending.
  void CheckDate(const std::string& today);

  // Adds a line to the pending text, its mask fields masked.
  void Append(const TLogLineView& line, LocalTimeCache& clock);
  // Adds a line that failed before.
  void AppendAgain(const TFailedLogLine& line);
  bool HasPending() const { return !pending_lines_.empty(); }
  std::size_t PendingBytes() const { return pending_text_.size(); }

  struct FlushOutcome {
    std::size_t written = 0;             // lines now in the file
    std::vector<TFailedLogLine> failed;  // not written; `error` tells why
    std::string error;
  };
  // Appends the pending text at the end of the file in one write. When a
  // write stops short (a full disk), the line it stopped in is reported
  // failed, its bytes that got in are cut off again (the file never holds
  // half a line) and the file is closed; the lines after it get a write of
  // their own, each after opening the file again, and so on: each line gets
  // one attempt, as if it had been written alone.
  void Flush(FlushOutcome& outcome);

 private:
  struct PendingLine {
    std::size_t end;  // offset just past the line in pending_text_
    int level;
    int attempts;  // failed before
  };
  std::string CurrentName() const;
  std::string RotatedName(int k) const;
  // Appends bytes at the end of the file (opened first when closed), which
  // was `at` bytes long; an empty text on success.
  std::string AppendBytes(const char* data, std::size_t size, std::int64_t& at,
                          std::int64_t& written);

  enum class HeldFate { kNamed, kRenamed, kRemoved };
  HeldFate FateOfHeld() const;
  // Keeps the note on a held file that the path no longer names and closes
  // it; false, holding it still, when the path names it.
  bool LetGoIfReplaced(HeldFate fate);

  std::string key_;
  // Lines written into the held file by this writer: what its removal loses.
  std::int64_t lines_in_file_ = 0;
  std::string note_;
  std::string pending_text_;
  std::vector<PendingLine> pending_lines_;
};

}  // namespace kestrel
