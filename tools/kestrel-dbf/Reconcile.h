// `kestrel-dbf reconcile`: the day's exchange files and, when given, the
// task's "COM" log put side by side by sender id, so that every request that
// did not end in exactly one answer is listed in the group of what happened
// to it, with the day's figures.
//
// The files are read as the task reads them (no lock, the header's count
// taken once at the start of each file, large reads), reply files first and
// the request file after them, so that a reply the client wrote meanwhile
// never looks like one without a request; the log is read last. Running
// beside the task and the client, a request still on its way shows as open.
//
// Thread safety: plain functions and values on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::tools {

// What the day's files hold, one fact a record, only the columns the
// reconciliation needs.
struct TRequestRow {
  std::int32_t SenderId;
  std::int32_t RecNo;
  bool Executed;  // the client's processing flag CLBZ is set
};

enum class TReplyFile : std::uint8_t { kAnswer, kTarget };

struct TReplyRow {
  std::int32_t SenderId;  // 0 when !SenderIdValid
  std::int32_t RecNo;
  std::int32_t ErrorCode;  // SBDM of an answer-file record, 0 for the target file
  std::int32_t TextIndex;  // when !SenderIdValid: WBZDYXH as stored, in TDayInputs::Texts
  TReplyFile File;
  char Mark;  // the trimmed BYZD's first character, ' ' when blank
  bool SenderIdValid;
};

// One request as the log tells it: received (or refused at intake), and the
// answers sent for it.
struct TLoggedRequest {
  std::int32_t SenderId = 0;
  std::int32_t FuncNo = 0;
  std::int32_t Answers = 0;      // "Send" lines not followed by a send failure
  std::int32_t FailedSends = 0;  // "应答发送失败" lines
  bool ErrorAnswer = false;      // the answer sent is the error_no/error_info packet
  std::int32_t ErrorNo = 0;      // of the error answer
  bool NoticeAtIntake = false;   // intake wrote a line of its own for it (a refusal)
  bool Received = false;         // a "Received" line (not so for a request refused at once)
  std::int32_t Reason = -1;      // in TDayInputs::Texts: error_info, or the send failure's text
  std::int32_t Previous = -1;    // the sender id's earlier request in the log, -1 for none
};

struct TDayInputs {
  std::vector<TRequestRow> Requests;
  std::vector<TReplyRow> Replies;
  bool HaveLog = false;
  std::vector<TLoggedRequest> Logged;  // in the log's order
  std::vector<std::string> Texts;      // the few texts the facts above point to (GBK)
};

// The groups, in the order they are listed.
enum class TGroup : std::uint8_t {
  kExecutedNoAnswer,  // executed by the client, its reply marked "F" or never read
  kNotExecuted,       // written, the client's processing flag not set
  kNotWritten,        // received, no record in the request file (log only)
  kNotSent,           // its answer was built but never left (log only)
  kAnsweredTwice,     // more than one answer (log only); must never happen
  kRefused,           // answered with the task's own error (log only); not open
  kUnknownReply,      // a reply record matching no request of the day
};
inline constexpr int kGroupCount = 7;

// Whether a request of the group still waits for its one answer (or got two).
bool GroupIsOpen(TGroup group);
// The group's key in CSV ("executed-no-answer", ...) and its heading.
const char* GroupKey(TGroup group);
const char* GroupHeading(TGroup group);

struct TReconcileLine {
  TGroup Group;
  std::optional<std::int32_t> SenderId;  // none for a reply whose WBZDYXH is no sender id
  std::optional<std::int32_t> FuncNo;    // known from the log
  std::string Where;                     // file and record: "request file record 12"
  std::string Detail;                    // UTF-8
};

struct TReconcileSummary {
  std::optional<std::int64_t> Received;  // these need the log
  std::int64_t Written = 0;              // requests with a record in the request file
  std::int64_t Executed = 0;             // of those, every record executed by the client
  std::int64_t AnsweredByReply = 0;
  std::optional<std::int64_t> AnsweredWithError;
  std::int64_t Open = 0;
  std::int64_t AnsweredTwice = 0;
  std::int64_t UnknownReplies = 0;
};

struct TReconcileReport {
  std::vector<TReconcileLine> Lines;  // ordered by group, then sender id
  TReconcileSummary Summary;
  // Open requests or requests answered twice remain.
  bool Unsettled() const { return Summary.Open > 0 || Summary.AnsweredTwice > 0; }
};

// Joins what was read. Consumes the inputs' vectors (they are sorted).
TReconcileReport Reconcile(TDayInputs& day);

// Reading. Paths are the platform's (GBK on Windows). A file that is not
// there is read as empty and named in `notes`; a damaged one raises the
// engine's error.
void ReadRequestFile(const std::string& path, std::vector<TRequestRow>& rows,
                     std::vector<std::string>& notes);
void ReadReplyFile(const std::string& path, TReplyFile file, TDayInputs& day,
                   std::vector<std::string>& notes);
// The local date the request file was made, "YYYY-MM-DD" (its header's date,
// written by the task at start-up); nullopt when it cannot be read.
std::optional<std::string> RequestFileDate(const std::string& path);

}  // namespace kestrel::tools
