/*
 * Builds the paths of the exchange files, creates the request file and opens these files so that
 * reading takes no lock. EnsureRequestFile goes through OpenExchangeFile, and StillAtItsPath
 * through TryOpenExchangeFile when it has to reopen. TExchangeFileCounter bypasses TZtDBF: it
 * keeps a raw file handle and reads only the header, so counting needs no parsed field list. Both
 * it and StillAtItsPath branch on kOpenFilesCanBeReplaced, because a held handle can block the
 * client from replacing the file on some platforms.
 */
#include "dbf/DataDefineUnit.h"

#include <algorithm>
#include <limits>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel {

std::string ExchangeFilePath(const std::string& directory, const char* name_pattern,
                             std::int32_t business_date) {
  std::string name = name_pattern;
  // Only the first "%d" is replaced; a pattern without one is used as it stands.
  const std::size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(business_date));
  return directory + platform::kPathSeparator + name;
}

const std::vector<std::string>& RequestFileLayout() {
  // The order fixes each column's place in the record: CXLX starts at byte 1, YYBDM at 1 + 4 = 5
  // and ZJZH at 5 + 10 = 15. CreateDBFFile takes a missing fourth item as 0 decimals.
  static const std::vector<std::string> layout = {
      "CXLX|C|4",    "YYBDM|C|10",  "ZJZH|C|20",   "ZJZHMM|C|128", "WTFX|C|4",  "ZQDM|C|16",
      "JYSC|C|3",    "GDDM|C|20",   "WTJG|F|11|4", "WTJGLX|C|1",   "TCLX|C|2",  "SQFL|F|10|8",
      "KSRQ|N|8",    "JSRQ|N|8",    "JEXX|F|15|2", "JESX|F|15|2",  "SLXX|N|15", "SLSX|N|15",
      "SQBH|C|32",   "SQLX|C|2",    "TCBH|C|32",   "DWC|C|254",    "QQHS|N|4",  "SQRQ|N|8",
      "HYLB|C|2",    "WBZDYXH|N|9", "IP|C|16",     "MAC|C|20",     "VOL|C|128", "TZXX|C|254",
      "TZXX2|C|254", "CLBZ|C|1",    "BYZD|C|2",
  };
  return layout;
}

bool IsProcessedMark(std::string_view mark_text) {
  for (const char c : mark_text) {
    // Without the cast, GBK bytes above 0x7F would be negative where char is signed and would be
    // skipped like blanks. The first byte that is not skipped decides alone: " X1" is processed,
    // "AX" is not.
    if (static_cast<unsigned char>(c) <= ' ') continue;  // trimmed
    return c == 'F' || c == 'X' || c == 'Y';
  }
  return false;
}

const std::vector<TReplyColumn>& AnswerFileColumns() {
  using enum TReplyColumnRead;
  static const std::vector<TReplyColumn> columns = {
      {"SBDM", kInteger},       {"SBYY", kText},    {"CXLX", kText},  {"BYZD", kText},
      {"WBZDYXH", kInteger},    {"YDZS", kInteger}, {"TSBS", kText},  {"TSBS2", kText},
      {"ZQDM", kText},          {"JYSC", kText},    {"ZT", kText},    {"LSH", kText},
      {"GDDM", kText},          {"FZLX", kText},    {"TCBH", kText},  {"HYBH", kText},
      {"YYBDM", kText},         {"DWC", kText},     {"ZJZH", kText},  {"BZ", kText},
      {"HYLB", kText},          {"BZZD", kText},    {"RQ", kInteger}, {"TCLX", kInteger},
      {"SQBH", kTextOrInteger},
  };
  return columns;
}

const std::vector<TReplyColumn>& TargetFileColumns() {
  using enum TReplyColumnRead;
  static const std::vector<TReplyColumn> columns = {
      {"CXLX", kText},  {"BYZD", kText}, {"WBZDYXH", kInteger}, {"YDZS", kInteger}, {"TSBS", kText},
      {"TSBS2", kText}, {"ZQDM", kText}, {"JYSC", kText},       {"ZT", kText},
  };
  return columns;
}

bool OpenExchangeFile(TZtDBF& dbf, const std::string& file_name) {
  dbf.SetFileName(file_name);
  dbf.SetNoLockRead(true);
  dbf.Open();
  return true;
}

bool TryOpenExchangeFile(TZtDBF& dbf, const std::string& file_name, std::string& error) {
  // Both settings come before the open, as in OpenExchangeFile, so the file is never opened
  // without them.
  dbf.SetFileName(file_name);
  dbf.SetNoLockRead(true);
  std::optional<platform::FileError> failure;
  if (dbf.TryOpen(failure)) return true;
  error = failure->what();
  return false;
}

bool StillAtItsPath(TZtDBF& dbf) {
  if (!dbf.Active()) return false;
  if (platform::kOpenFilesCanBeReplaced) {
    if (!platform::PathNamesAnotherFile(dbf.Handle(), dbf.FileName())) return true;
    dbf.Close();
    return false;
  }
  // The identity and the record number must be taken before Close, which gives up the handle they
  // come from.
  const platform::FileIdentity held = platform::IdentityOf(dbf.Handle());
  const std::int32_t rec_no = dbf.RecNo();
  dbf.Close();
  std::string error;
  if (!TryOpenExchangeFile(dbf, dbf.FileName(), error)) return false;
  // The reopen succeeded, but on a file newly put at this path; it is closed so that the caller
  // does not go on reading it with the old position.
  if (!(platform::IdentityOf(dbf.Handle()) == held)) {
    dbf.Close();
    return false;
  }
  if (rec_no > 0) {
    try {
      dbf.Go(rec_no);
    } catch (const std::exception&) {
      // The scan that reads it reports what is wrong.
    }
  }
  return true;
}

bool TExchangeFileCounter::Holds(const std::string& path,
                                 std::chrono::steady_clock::time_point now) {
  if (file_.is_open() && path == path_ &&
      (platform::kOpenFilesCanBeReplaced ? platform::IdentityOfPath(path) == identity_
                                         : now - opened_at_ < kCounterHoldsFileMs)) {
    return true;
  }
  // Noted before the open is tried; after a failure file_ is closed, so the next call fails the
  // is_open test and tries again.
  path_ = path;
  opened_at_ = now;
  // Twice at most: a file replaced between the open and the look at its
  // generation is opened again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    file_.Close();
    std::optional<platform::FileError> error;  // mostly: the client has not made it yet
    file_ = platform::File::TryOpen(path, platform::FileMode::kReadOnly,
                                    platform::FileShare::kDenyNone, error);
    if (error) break;
    // Only a file held between counts is checked against its path.
    if (platform::kOpenFilesCanBeReplaced) identity_ = platform::IdentityOf(file_);
    if (generations_ == nullptr) return true;
    // An empty result means the path no longer names the file just opened, so the loop closes it
    // and opens once more.
    if (const auto generation = generations_->Register(file_, path)) {
      generation_ = *generation;
      return true;
    }
  }
  file_.Close();
  if (generations_ != nullptr) generation_ = generations_->Next();
  return false;
}

std::int32_t TExchangeFileCounter::ReadCount() {
  std::uint8_t header[dbf_format::kHeaderSize];
  if (file_.ReadAt(0, header, sizeof header) != static_cast<std::int64_t>(sizeof header)) return 0;
  // The header's count is unsigned 32-bit; capping it keeps a damaged value such as 0xFFFFFFFF
  // from turning negative (it becomes 2147483647).
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(dbf_format::ReadLE32(header + dbf_format::kRecordCountAt),
                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TExchangeFileCounter::Count(const std::string& path, std::chrono::microseconds reuse) {
  const auto now = std::chrono::steady_clock::now();
  // A missing file is never answered from the cache, so its appearance is seen at the next call.
  // With the default reuse of zero the test always fails and the file is looked at again.
  if (found_ && path == path_ && now - read_at_ < reuse) return count_;
  const std::int32_t before = count_;
  found_ = Holds(path, now);
  count_ = found_ ? ReadCount() : 0;
  // Growth restarts the holding time: a file opened at 0 ms and found grown at 60 ms is still held
  // at 150 ms, since 90 is below 100.
  if (found_ && count_ > before) opened_at_ = now;
  read_at_ = now;
  // Where a held file cannot be replaced, the client's own file comes first.
  if (!keep_open_) LetGo();
  return count_;
}

void TExchangeFileCounter::LetGo() {
  // Only the handle goes; path_, count_ and read_at_ stay, so a count within the reuse time is
  // still answered.
  if (!platform::kOpenFilesCanBeReplaced) file_.Close();
}

void EnsureRequestFile(const std::string& path) {
  TZtDBF dbf;
  // A failed creation shows when the file is opened below.
  if (!platform::FileExists(path)) CreateDBFFile(path, RequestFileLayout());
  // A damaged structure is caught here too, so every failure of the open reaches the caller as a
  // DbfError naming the path.
  try {
    OpenExchangeFile(dbf, path);
    dbf.Close();
  } catch (const std::exception& e) {
    throw DbfError(GBK("打开dbf:") + path + GBK("失败：") + e.what());
  }
}

}  // namespace kestrel
