// What the task and the batch-order client exchange through DBF files: the
// three file names, the request file's layout (which this task creates), the
// reply-file columns the task reads, the processed marks, the per-file
// bookkeeping TDbfOpt and the two helpers every user of these files goes
// through.
//
// Thread safety: the functions keep no state; a TDbfOpt belongs to the worker
// that handles its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/ReplyFileGenerations.h"
#include "dbf/ZtDBF.h"

namespace kestrel {

// Each business day has its own files; the date goes in place of %d.
inline constexpr char kRequestFileName[] = "RZRQ_CX%d.dbf";
inline constexpr char kAnswerFileName[] = "RZRQ_YD%d.dbf";
inline constexpr char kTargetFileName[] = "RZRQ_BD%d.dbf";

// `directory` + the platform's separator + the name with the date formatted
// in; no other normalisation.
std::string ExchangeFilePath(const std::string& directory, const char* name_pattern,
                             std::int32_t business_date);

// The 33 layout lines of the request file, in column order ("CXLX|C|4",
// "WTJG|F|11|4", ...): header length 1089, record length 1324.
const std::vector<std::string>& RequestFileLayout();

// The processed mark lives in BYZD of a reply record: "X" handled, "F" not
// usable. A record whose trimmed mark begins with F, X or Y is not handled again.
inline constexpr char kMarkColumn[] = "BYZD";
inline constexpr char kMarkHandled[] = "X";
inline constexpr char kMarkUnusable[] = "F";
bool IsProcessedMark(std::string_view mark_text);

// How the task reads a reply column.
enum class TReplyColumnRead { kText, kInteger, kTextOrInteger };
struct TReplyColumn {
  const char* name;
  TReplyColumnRead read;
};
// The columns of "RZRQ_YD%d.dbf" and "RZRQ_BD%d.dbf" that the task reads by
// name; the files' other columns are the client's affair.
const std::vector<TReplyColumn>& AnswerFileColumns();
const std::vector<TReplyColumn>& TargetFileColumns();

// One reply record turned into values; its members come with the reply
// readers that fill it.
struct TResponseData;

// The bookkeeping of one exchange file, kept by the controller and updated by
// the worker that handles the file.
struct TDbfOpt {
  std::string FileName;
  // Created and re-created by the worker; whoever frees it (the worker when it
  // ends, or the controller) resets it, so it is freed once.
  std::unique_ptr<TZtDBF> Dbf;
  std::int32_t LastCount = 0;     // record count at the worker's last scan
  std::int32_t OpenFailures = 0;  // consecutive failed opens
  std::int32_t LastRecNo = 0;     // last record handled, 0 for none
  // The read fault last reported for a record of the file (a missing column
  // fails every record alike), empty once a record reads again.
  std::string ReportedReadFault;
  // A reader that writes its "X" marks many to a lock (HoldsMarks) keeps the
  // records still to be marked, and when the first was noted (tick count).
  bool HoldsMarks = false;
  std::vector<std::int32_t> HeldMarks;
  std::uint32_t HeldSince = 0;
};

// Sets FileName and NoLockRead, then opens: every worker opens the exchange
// files this way, so the task never locks when it reads. Errors of Open pass
// unchanged; the result is true.
bool OpenExchangeFile(TZtDBF& dbf, const std::string& file_name);
// As OpenExchangeFile, but a file that cannot be opened gives false with the
// reason in `error`; a damaged structure still throws.
bool TryOpenExchangeFile(TZtDBF& dbf, const std::string& file_name, std::string& error);

// Whether the path still names the file the open object holds; where a
// removed file keeps its name until its last handle closes (Windows, and Wine
// reports no pending delete at all), the file is closed and opened again to
// find out, at the same record. Closed when the path names another file or
// none.
bool StillAtItsPath(TZtDBF& dbf);

// The record count in the header of the exchange file at `path`, read
// without a lock as every read is; 0 when the file is missing or shorter
// than a header. Where an open file can still be replaced (not on Windows)
// the handle stays open between calls, so a count costs a look at what the
// path names and one header read; it is opened again once the path names
// another file (the old one removed, renamed or replaced).
// Where it cannot, the file is closed after each count, unless
// KeepOpenBetweenCounts: then it stays open at most kCounterHoldsFileMs from
// its open or from the last count that found it grown (as long as a reader
// holds its own between looks at its path; a file the client still appends
// to is not one it removed) and until LetGo, so that a burst of counts costs
// one open (under Wine dozens of system calls and several server round
// trips) while the client can still start the file afresh within that time.
// A count read less than `reuse` ago is given again without a look: the file
// had at least that many records then, and it has them still.
// Belongs to one thread.
// With `generations` set, each count also tells which of the path's files
// it was read from (Generation).
inline constexpr std::chrono::milliseconds kCounterHoldsFileMs{100};
class TExchangeFileCounter {
 public:
  std::int32_t Count(const std::string& path,
                     std::chrono::microseconds reuse = std::chrono::microseconds::zero());
  void KeepOpenBetweenCounts() { keep_open_ = true; }
  // Closes a file that KeepOpenBetweenCounts holds where that keeps the
  // client from replacing it.
  void LetGo();
  void FollowGenerations(TReplyFileGenerations& generations) { generations_ = &generations; }
  // The generation of the last count's file (the next one's when there was
  // none); 0 without FollowGenerations.
  std::int32_t Generation() const { return generation_; }

 private:
  bool Holds(const std::string& path, std::chrono::steady_clock::time_point now);
  std::int32_t ReadCount();

  std::string path_;
  platform::File file_;
  platform::FileIdentity identity_;
  std::int32_t count_ = 0;
  TReplyFileGenerations* generations_ = nullptr;
  std::int32_t generation_ = 0;
  bool found_ = false;  // the last count came from a file
  std::chrono::steady_clock::time_point read_at_{};
  bool keep_open_ = false;
  std::chrono::steady_clock::time_point opened_at_{};
};

// Creates the request file with the request layout when it is missing and
// checks that it opens; an existing file is used as it is. Raises DbfError
// "打开dbf:" + path + "失败：" + the open error's message.
void EnsureRequestFile(const std::string& path);

}  // namespace kestrel
