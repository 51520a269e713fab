#include "common/LogFile.h"

#include <algorithm>
#include <utility>

#include "common/LogMasking.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {
constexpr std::uint32_t kSizeCheckIntervalMs = 60000;
constexpr double kBytesPerMegabyte = 1048576.0;
// Pending text beyond this is not kept between passes.
constexpr std::size_t kKeptBufferBytes = 1 << 20;
}  // namespace

TLogFile::TLogFile(std::string key, std::string category, const std::string& date,
                   double max_file_size_mb)
    : MaxFileSizeMB(max_file_size_mb),
      Date(date),
      Category(std::move(category)),
      key_(std::move(key)) {
  FileName = CurrentName();
}

std::string TLogFile::CurrentName() const { return key_ + "_" + Date + ".log"; }

std::string TLogFile::RotatedName(int k) const {
  return key_ + "_" + Date + "_" + std::to_string(k) + ".log";
}

// The lines tell what the task does with whose accounts: a new file is for
// the owner and the group alone.
void TLogFile::Open() {
  Handle =
      platform::File::Open(FileName, platform::FileMode::kOpenOrCreate,
                           platform::FileShare::kDenyNone, platform::FileCreation::kOwnerAndGroup);
}

bool TLogFile::SizeCheckDue() const {
  return platform::TicksSince(SizeCheckTick) > kSizeCheckIntervalMs;
}

TLogFile::HeldFate TLogFile::FateOfHeld() const {
  if (platform::DeletePending(Handle)) return HeldFate::kRemoved;
  if (platform::PathNamesAnotherFile(Handle, FileName)) return HeldFate::kRenamed;
  return HeldFate::kNamed;
}

bool TLogFile::LetGoIfReplaced(HeldFate fate) {
  if (fate == HeldFate::kNamed) return false;
  note_ = fate == HeldFate::kRemoved
              ? GBK("上一个日志文件已被删除,丢失") + std::to_string(lines_in_file_) +
                    GBK("行日志:") + FileName
              : GBK("上一个日志文件已被改名或替换,其中的日志留在该文件里:") + FileName;
  Handle.Close();
  lines_in_file_ = 0;
  return true;
}

void TLogFile::FollowPath() {
  if (!Handle.is_open()) return;
  if (LetGoIfReplaced(FateOfHeld())) {
    Open();
    return;
  }
  if (platform::kOpenFilesCanBeReplaced) return;
  // A removed file may linger unseen until its last handle closes: once
  // ours is closed, the path names a new file (another identity, or one
  // shorter than what was written, should the number be given again).
  const platform::FileIdentity held = platform::IdentityOf(Handle);
  const std::int64_t size = Handle.Size();
  Handle.Close();
  Open();
  if (platform::IdentityOf(Handle) == held && Handle.Size() >= size) return;
  LetGoIfReplaced(HeldFate::kRemoved);
  Open();
}

std::string TLogFile::TakeNote() { return std::exchange(note_, std::string()); }

void TLogFile::CheckSize() {
  if (!SizeCheckDue()) return;
  const std::uint32_t now = platform::GetTickCount();
  if (Handle.is_open() && static_cast<double>(Handle.Size()) > MaxFileSizeMB * kBytesPerMegabyte) {
    Handle.Close();
    while (platform::FileExists(RotatedName(RotateSeq))) ++RotateSeq;
    // A failed rename keeps the file, and its lines.
    if (platform::RenameFile(FileName, RotatedName(RotateSeq))) lines_in_file_ = 0;
    ++RotateSeq;
    Open();
  }
  SizeCheckTick = now;
}

void TLogFile::CheckDate(const std::string& today) {
  if (Date == today) return;
  Handle.Close();
  RotateSeq = 1;
  Date = today;
  FileName = CurrentName();
  lines_in_file_ = 0;
  Open();
}

void TLogFile::Append(const TLogLineView& line, LocalTimeCache& clock) {
  AppendLogLine(pending_text_, line, clock);
  if (!line.mask_fields.empty()) {
    const std::size_t text_end = pending_text_.size() - 2;  // before CR LF
    MaskLogFields(
        std::span<char>(pending_text_.data() + (text_end - line.text.size()), line.text.size()),
        line.mask_fields);
  }
  pending_lines_.push_back(PendingLine{pending_text_.size(), line.level, 0});
}

void TLogFile::AppendAgain(const TFailedLogLine& line) {
  pending_text_.append(line.Bytes);
  pending_lines_.push_back(PendingLine{pending_text_.size(), line.Level, line.Attempts});
}

std::string TLogFile::AppendBytes(const char* data, std::size_t size, std::int64_t& at,
                                  std::int64_t& written) {
  at = -1;
  written = -1;
  if (!Handle.is_open()) {
    try {
      Open();  // closed by a failed write before
    } catch (const platform::FileError& e) {
      return e.what();
    }
  }
  at = Handle.Size();
  written = at >= 0 ? Handle.WriteAt(at, data, size) : -1;
  if (written == static_cast<std::int64_t>(size)) return {};
  return FileName + ": " + (written < 0 ? platform::LastSystemErrorText() : "short write");
}

void TLogFile::Flush(FlushOutcome& outcome) {
  std::size_t next = 0;   // the first line not yet handled
  std::size_t begin = 0;  // where it starts in pending_text_
  while (next < pending_lines_.size()) {
    std::int64_t at = 0;
    std::int64_t written = 0;
    std::string error =
        AppendBytes(pending_text_.data() + begin, pending_text_.size() - begin, at, written);
    const std::size_t reached =
        begin + static_cast<std::size_t>(std::max<std::int64_t>(written, 0));
    std::size_t whole = begin;  // the end of the lines wholly written
    for (; next < pending_lines_.size() && pending_lines_[next].end <= reached; ++next) {
      ++outcome.written;
      whole = pending_lines_[next].end;
      ++lines_in_file_;
    }
    if (error.empty()) break;
    // The write stopped inside this line (a full disk): the part that got in
    // is cut off again, so the file never holds half a line, and the file is
    // opened afresh for the next write. The line failed, as its own write
    // would have; the lines after it get a write of their own.
    if (Handle.is_open()) {
      if (reached > whole) Handle.Truncate(at + static_cast<std::int64_t>(whole - begin));
      // A write may fail because the file went (a share that was removed):
      // the next write then makes it again, with the note.
      LetGoIfReplaced(FateOfHeld());
      Handle.Close();
    }
    const PendingLine& failed = pending_lines_[next];
    outcome.failed.push_back(TFailedLogLine{Category,
                                            pending_text_.substr(whole, failed.end - whole),
                                            failed.level, failed.attempts + 1});
    outcome.error = std::move(error);
    begin = failed.end;
    ++next;
  }
  pending_text_.clear();
  pending_lines_.clear();
  if (pending_text_.capacity() > kKeptBufferBytes) {
    std::string().swap(pending_text_);
    std::vector<PendingLine>().swap(pending_lines_);
  }
}

}  // namespace kestrel
