// The reply matcher (thread 4): takes the reply records off ReplyQueue, finds
// each one's waiting request by sender id, adds the reply's values to the
// request's answer, marks the record in its file, and hands the request to
// the answer sender once its answer is complete or carries an error.
//
// MatchReply handles one reply and MatchQueuedReplies one pass over the
// queue; tests call them without threads, the role MatchReplies is a thin
// loop around them.
//
// A reply answers a request only when the request has been written and the
// reply's record lies beyond the count its file had just before: an older
// record with the same sender id (from an earlier run) is treated as having
// no request, and so is a record whose WBZDYXH is not a whole decimal number
// (blank, "1e3", "abc"). A mark goes into the file the reply was read from.
//
// Thread safety: the matcher alone uses its two file objects. WaitingList is
// locked from the look-up to the end of each reply (before the queue locks
// inside Push), so the receive handler never sees a half-finished request.
// REQUIRES: the task's Log is set.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dbf/ZtDBF.h"
#include "forward/ProcessedMarks.h"
#include "forward/ReplyReader.h"
#include "forward/ReqResp.h"
#include "forward/ResponseData.h"
#include "forward/TaskState.h"

namespace kestrel {

// One of the matcher's own objects on a reply file, used only to write
// marks. It is opened whenever it is not open before a mark, at most once
// per `RetryPauseMs` after an attempt that failed there (the readers' pause),
// so a file that appears after start-up is marked; and opened again for a
// reply read from a later file at the path (the client started it afresh),
// or when the record to mark is not the reply's. A reply of an earlier file
// than the one open is not marked: that file is gone.
struct TMarkFile {
  TZtDBF Dbf;
  std::string FileName;
  TReplyFileGenerations* Generations = nullptr;
  std::int32_t Generation = 0;        // of the file open now
  std::uint32_t LastPathCheck = 0;    // tick count
  std::int32_t CountAtPathCheck = 0;  // the record count then
  bool OpenFailed = false;            // the last attempt failed
  std::uint32_t LastOpenAttempt = 0;  // tick count
  std::uint32_t RetryPauseMs = kReaderRetryPauseMs;
};
// A mark whose record the client keeps locked: tried again beside the other
// matches and never waited for inside a pass, so that one locked record holds
// up only its own mark. Each try looks at the lock until the DBF lock
// time-out has passed since it began, as a lock wait would; a try that fails
// so is logged, and the next follows after MarkProcessed's pause, three at
// most.
struct TMarkRetry {
  TResponseData Reply;  // the record's file, number and sender id
  std::string Mark;
  bool UnlessMarked = false;
  int FailedTries = 0;
  std::uint32_t TryStarted = 0;  // tick count
  std::uint32_t Due = 0;         // tick count of the next look at the lock
  bool Reopen = false;           // the next look begins a try: the file is opened again
};
enum class TMarkWhen { kAlways, kUnlessMarked };
// A mark to write once the list is unlocked, so that the receive handler and
// the writer do not wait for the file; the marks of a pass go in the order
// of their replies, so a repeat's look at the mark sees the mark before it.
struct TPendingMark {
  const TResponseData* reply;
  const char* mark;
  TMarkWhen when;
};
using TMarkRefs = std::vector<const TPendingMark*>;
// What the matcher's passes fill and empty again, kept from pass to pass so
// that the steady flow of replies allocates nothing: the replies taken off
// the queue, the marks noted, and what writing them sorts them into.
struct TMatchScratch {
  std::deque<TResponseData*> popped;
  std::vector<std::unique_ptr<TResponseData>> replies;
  std::vector<TPendingMark> marks;
  TMarkRefs answers, targets;  // "X" marks written many to a lock, by file
  TMarkRefs gone;              // read from a file the path no longer names
  // What the spans left for the marks one by one: a record that is not the
  // reply's, a span whose lock another handle held or that failed otherwise.
  TMarkRefs left;
  TMarkRefs span;
  std::vector<std::int32_t> rec_nos, marked;  // a span's records and those marked
};
struct TMarkFiles {
  TMarkFile Answer;
  TMarkFile Target;
  std::vector<TMarkRetry> Retries;  // oldest first
  TMatchScratch Scratch;
  std::uint32_t RetryPauseMs = kMarkRetryPauseMs;
  std::uint32_t TryWindowMs = TZtDBF::kDefaultLockTimeout;
  // The "X" marks of matched replies wait up to this long to be written many
  // to a lock (0: at the end of each pass), together with their replies,
  // which are released once the marks are written; the first waits since
  // HeldSince.
  std::uint32_t MarkGatherMs = 0;
  std::vector<std::unique_ptr<TResponseData>> HeldForMarks;
  std::uint32_t HeldSince = 0;  // tick count
};

// The matcher's role holds its marks kMarkGatherMs (ProcessedMarks.h): the
// answers go out before their marks are written anyway. The readers do not
// hand a record on again meanwhile (kReaderRehandAfterMs), and a record
// handed on again before its mark is written counts as counted before.

// How long one look of the matcher's waits for a record's lock (the client
// holds one for the few writes of a record), and how often a try looks.
inline constexpr std::uint32_t kMarkLockLookMs = 20;
inline constexpr std::uint32_t kMarkLockLookPauseMs = 50;

// Opens both files; a file that cannot be opened is written to the host log
// and left to the marks to open later.
void OpenMarkFiles(TTaskState& task, TMarkFiles& files);

// Closes an object whose path names another file by now (looked at once per
// kReaderReplacedCheckMs, unless the file has grown since the last look: the
// client still appends to it), so that the next mark opens the new one and
// the client can make it where a held file keeps its name (Windows).
void FollowMarkFiles(TMarkFiles& files);

// Handles one reply and releases it. Raises when the reply could not be
// handled (the caller reports it).
void MatchReply(TTaskState& task, TMarkFiles& files, std::unique_ptr<TResponseData> reply);

// Looks again at the locks of the retries that are due; after the third
// retry has failed a mark is given up (each failed try is in the "error"
// log). Returns the milliseconds until the next is due (kRoleIdleWait's when
// none waits).
std::uint32_t RetryDueMarks(TTaskState& task, TMarkFiles& files);

// Writes the held "X" marks when the first has waited MarkGatherMs, when
// kMostHeldMarks wait, or (`all`) now; releases their replies. Returns the
// milliseconds until the held marks are due (kRoleIdleWait's when none is
// held).
std::uint32_t WriteHeldMarks(TTaskState& task, TMarkFiles& files, bool all);

// Takes every reply queued and handles them in turn, after the retries that
// are due, and holds their "X" marks (see TMarkFiles); false when the queue
// was empty. A reply that fails is reported with the host-log line
// "回报数据匹配时出错：" + message, and the pass goes on with the next.
bool MatchQueuedReplies(TTaskState& task, TMarkFiles& files);

// Finishes the request's packer, copies the packet into AnswerData, removes
// the request from WaitingList and pushes it on AnswerQueue (the request is
// the answer sender's afterwards).
void FinishAnswer(TTaskState& task, TReqResp& request) EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList);

// The role (thread 4): opens the mark files and matches what is queued until
// the roles end.
void MatchReplies(TTaskState& task, int thread_no);

}  // namespace kestrel
