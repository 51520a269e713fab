#include "forward/ReplyMatching.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "dbf/DataDefineUnit.h"
#include "forward/AnswerTables.h"
#include "forward/PackError.h"
#include "forward/ProcessedMarks.h"
#include "forward/RecordReaderCommon.h"
#include "forward/RolePause.h"
#include "messaging/Q7SDK.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// The most replies matched under one take of the waiting list's lock (some
// milliseconds of work).
constexpr std::size_t kRepliesPerLock = 256;

// Into the request's own storage, which a record from the task's pool brings
// along.
void CopyPacket(IR4Packer& packer, TRequestBytes& into) {
  const auto* data = static_cast<const std::uint8_t*>(packer.PackedData());
  const std::int32_t length = packer.PackedLength();
  if (data == nullptr || length <= 0) {
    into.clear();
    return;
  }
  into.assign(data, data + length);
}

// The generation of the file just opened; closed again when the path names
// another file by now (the next mark opens that one).
void RegisterOpened(TMarkFile& file) {
  if (file.Generations == nullptr) return;
  if (const auto generation = file.Generations->Register(file.Dbf.Handle(), file.FileName)) {
    file.Generation = *generation;
    file.CountAtPathCheck = file.Dbf.RecordCount();
  } else {
    file.Dbf.Close();
  }
}

// An object that is closed is opened, unless the last attempt failed less
// than the pause ago; false when it stays closed.
bool OpenIfClosed(TMarkFile& file) {
  if (file.Dbf.Active()) return true;
  if (file.OpenFailed && platform::TicksSince(file.LastOpenAttempt) < file.RetryPauseMs) {
    return false;
  }
  file.LastOpenAttempt = platform::GetTickCount();
  try {
    OpenExchangeFile(file.Dbf, file.FileName);
    file.OpenFailed = false;
  } catch (const std::exception&) {
    file.OpenFailed = true;
  }
  if (!file.OpenFailed) RegisterOpened(file);
  return file.Dbf.Active();
}

// False when the reply's file is gone (an earlier file than the one open);
// a reply of a later file closes the object, so that it opens that one.
bool FollowReplyFile(TMarkFile& file, const TResponseData& reply) {
  if (!file.Dbf.Active() || file.Generations == nullptr) return true;
  if (reply.FileGeneration < file.Generation) return false;
  if (reply.FileGeneration > file.Generation) file.Dbf.Close();
  return true;
}

// Whether a sender id field's text is the one the reply was read with.
bool IsReplySenderId(std::string_view text, const TResponseData& reply) {
  const std::optional<std::int32_t> send_id = SenderIdOfField(text);
  return send_id ? !reply.SendIdUnknown && *send_id == reply.SendId : reply.SendIdUnknown;
}

// Whether the object's file holds the reply's record as it stands now (its
// sender id read again, that field alone); false when the file has no such
// record or another sender id there, that is when it is not the file the
// reply was read from.
bool HoldsReply(TZtDBF& dbf, const TResponseData& reply) {
  try {
    std::array<char, 256> bytes;
    TField& send_id = dbf.FieldByName("WBZDYXH");
    if (!dbf.ReadFieldOf(reply.RecNum, "WBZDYXH", bytes)) return false;
    const std::string_view text =
        StoredFieldText(bytes.data(), static_cast<std::size_t>(send_id.Length()));
    return IsReplySenderId(text, reply);
  } catch (const std::exception&) {
    return false;
  }
}

bool MarkedAlready(TZtDBF& dbf, std::int32_t rec_no) {
  try {
    std::array<char, 256> bytes;
    const TField& mark = dbf.FieldByName(kMarkColumn);
    if (!dbf.ReadFieldOf(rec_no, kMarkColumn, bytes)) return false;
    return IsProcessedMark(
        std::string(StoredFieldText(bytes.data(), static_cast<std::size_t>(mark.Length()))));
  } catch (const std::exception&) {
    return false;  // the mark reports what is wrong
  }
}

// Marks the reply's record in its own file, with one look at the record's
// lock; returns the error when the lock was held elsewhere (the caller
// retries), nothing when the mark is done with. A file that is not open
// (yet) is opened; one whose record is not the reply's is opened again,
// since the path now names another file; if the record still is not the
// reply's, nothing is written, so no unrelated record gets the mark.
std::optional<std::string> Mark(TTaskState& task, TMarkFile& file, const TResponseData& reply,
                                const std::string& mark, TMarkWhen when = TMarkWhen::kAlways) {
  TZtDBF& dbf = file.Dbf;
  if (OpenIfClosed(file) && !HoldsReply(dbf, reply)) {
    dbf.Close();
    if (OpenIfClosed(file) && !HoldsReply(dbf, reply)) {
      task.Log->WriteLogFmt(
          0, "error", "",
          GBK("记录号[%d]标记[%s]向接口库[%s]打处理标志失败:该记录不是isendid=[%d]的回报"),
          reply.RecNum, mark, file.FileName, reply.SendId);
      return std::nullopt;
    }
  }
  // A closed object fails here, and the failure is logged.
  if (when == TMarkWhen::kUnlessMarked && dbf.Active() && MarkedAlready(dbf, reply.RecNum)) {
    return std::nullopt;
  }
  std::string error;
  if (TryMarkProcessed(dbf, reply.RecNum, mark, error)) return std::nullopt;
  if (IsLockFailure(error)) return error;
  LogMarkFailure(*task.Log, dbf, reply.RecNum, mark, error);
  return std::nullopt;
}

TMarkFile& FileOf(TMarkFiles& files, const TResponseData& reply) {
  return reply.FromTargetFile ? files.Target : files.Answer;
}

bool IsRetried(const TMarkFiles& files, const TResponseData& reply) {
  return std::any_of(files.Retries.begin(), files.Retries.end(), [&](const TMarkRetry& r) {
    return r.Reply.FromTargetFile == reply.FromTargetFile && r.Reply.RecNum == reply.RecNum;
  });
}

// A look at the lock that found it held: the try goes on until its window
// has passed; then it has failed, and the next begins after the pause.
// False when the mark is given up.
bool NoteLocked(TTaskState& task, TMarkFiles& files, TMarkRetry& retry, const std::string& error) {
  const std::uint32_t now = platform::GetTickCount();
  if (platform::TicksSince(retry.TryStarted) < files.TryWindowMs) {
    retry.Due = now + kMarkLockLookPauseMs;
    retry.Reopen = false;
    return true;
  }
  LogMarkFailure(*task.Log, FileOf(files, retry.Reply).Dbf, retry.Reply.RecNum, retry.Mark, error);
  if (++retry.FailedTries > kMarkLockRetries) return false;
  retry.TryStarted = retry.Due = now + files.RetryPauseMs;
  retry.Reopen = true;
  return true;
}

// The mark, or when the record is locked its retry. A record whose mark is
// being retried takes no "F" meanwhile: the retried "X" says it was used.
void MarkOrRetry(TTaskState& task, TMarkFiles& files, const TResponseData& reply,
                 const std::string& mark, TMarkWhen when) {
  if (when == TMarkWhen::kUnlessMarked && IsRetried(files, reply)) return;
  TMarkRetry retry;
  retry.TryStarted = platform::GetTickCount();
  const std::optional<std::string> locked = Mark(task, FileOf(files, reply), reply, mark, when);
  if (!locked) return;
  retry.Reply.RecNum = reply.RecNum;
  retry.Reply.SendId = reply.SendId;
  retry.Reply.SendIdUnknown = reply.SendIdUnknown;
  retry.Reply.FromTargetFile = reply.FromTargetFile;
  retry.Mark = mark;
  retry.UnlessMarked = when == TMarkWhen::kUnlessMarked;
  if (NoteLocked(task, files, retry, *locked)) files.Retries.push_back(std::move(retry));
}

bool IsDue(const TMarkRetry& retry) {
  return static_cast<std::int32_t>(platform::GetTickCount() - retry.Due) >= 0;
}

void LogReply(TTaskState& task, const std::string& format, const TResponseData& reply) {
  task.Log->WriteLogFmt(0, "Deal", "", format, reply.SendId, reply.RecNum, reply.ErrorCode,
                        reply.ErrorMessage);
}

// Hands the request to the answer sender; it is not touched afterwards.
void HandOver(TTaskState& task, TReqResp& request) EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList) {
  task.WaitingList.Remove(false, request.SenderId);
  task.AnswerQueue.Push(&request);
}

// The reply's error code answers the request at once; rows already added to
// the request's packer are dropped with it.
void AnswerWithError(TTaskState& task, TReqResp& request, const TResponseData& reply)
    EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList) {
  Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
  PackError(*packer, reply.ErrorCode, reply.ErrorMessage);
  CopyPacket(*packer, request.AnswerData);
  packer->ReleaseData(packer->PackedData());
  request.IsError = 1;
  HandOver(task, request);
}

// The request waiting for the reply, or null: none has its sender id, the
// request is not written yet (a record with its sender id is left over from
// earlier, and taking it would hand the request on while it is still queued
// for writing), or the record was in its file before the request was
// written.
TReqResp* WaitingRequestOf(TTaskState& task, const TResponseData& reply)
    EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList) {
  if (reply.SendIdUnknown) return nullptr;
  TOrderList<TReqResp>::Node* node = nullptr;
  if (!task.WaitingList.Find(node, reply.SendId)) return nullptr;
  TReqResp* request = node->data;
  if (!request->Answer.declared || !request->RecordCountsNoted()) return nullptr;
  const std::int32_t before =
      reply.FromTargetFile ? request->TargetRecordsBefore : request->AnswerRecordsBefore;
  const std::int32_t generation =
      reply.FromTargetFile ? request->TargetGenerationBefore : request->AnswerGenerationBefore;
  if (reply.FileGeneration != generation)
    return reply.FileGeneration > generation ? request : nullptr;
  return reply.RecNum > before ? request : nullptr;
}

// The request's answer packer, made with the writer's columns when the first
// reply row needs it.
IR4Packer& AnswerPackerOf(TReqResp& request) {
  if (!request.Answer.declared) throw std::runtime_error("request without an answer layout");
  if (!request.Packer) {
    Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
    if (request.Answer.started) {
      packer->StartPack();
      DeclareAnswerColumns(*packer, request.Answer.columns);
    }
    request.Packer = std::move(packer);
  }
  return *request.Packer;
}

// True the first time the record number is seen.
bool TakeRecNum(TReqResp& request, std::int32_t rec_num) {
  TRecordNumbers& seen = request.SeenRecNums;
  const auto at = std::lower_bound(seen.begin(), seen.end(), rec_num);
  if (at != seen.end() && *at == rec_num) return false;
  seen.insert(at, rec_num);
  return true;
}

void AddRow(TTaskState& task, TReqResp& request, const TResponseData& reply)
    EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList) {
  if (request.ExpectedCount == 0) {
    FinishAnswer(task, request);  // an answer without rows
    return;
  }
  if (const TAnswerColumns* columns = AnswerColumnsFor(request.FuncNo, reply)) {
    AppendAnswerRow(AnswerPackerOf(request), *columns, reply);
  }
  if (request.ReceivedCount == request.ExpectedCount) FinishAnswer(task, request);
}

// The most records one look at the file reads and one lock covers.
constexpr std::int32_t kMarkSpan = 64;

// Whether `record` (its bytes as read from the file) is the reply's record,
// as HoldsReply looks at it.
bool IsReplyRecord(const char* record, const TField& send_id, const TResponseData& reply) {
  const std::string_view text =
      StoredFieldText(record + send_id.Displacement(), static_cast<std::size_t>(send_id.Length()));
  return IsReplySenderId(text, reply);
}

// The "X" marks of one file that lie within kMarkSpan records of each other
// (`marks` ordered by record number), written under one lock: each record
// checked as Mark checks it, then the mark written into those that are the
// replies'.
void WriteMarkSpan(TMarkFile& file, const TMarkRefs& marks, TMatchScratch& scratch) {
  TZtDBF& dbf = file.Dbf;
  std::vector<std::int32_t>& rec_nos = scratch.rec_nos;
  std::vector<std::int32_t>& marked = scratch.marked;
  rec_nos.clear();
  for (const TPendingMark* m : marks) rec_nos.push_back(m->reply->RecNum);
  try {
    const TField& send_id = dbf.FieldByName("WBZDYXH");
    struct {
      const TMarkRefs& marks;
      const TField& send_id;
      std::size_t next = 0;  // rec_nos come in the order of `marks`
    } walk{marks, send_id};
    // One reference captured: the check needs no storage of its own.
    if (!dbf.WriteFieldOfRecords(
            kMarkColumn, rec_nos, kMarkHandled,
            [&walk](std::int32_t rec_no, const char* record) {
              while (walk.marks[walk.next]->reply->RecNum != rec_no) {
                ++walk.next;
              }
              return IsReplyRecord(record, walk.send_id, *walk.marks[walk.next]->reply);
            },
            marked)) {
      marked.clear();
    }
  } catch (const std::exception&) {
    marked.clear();
  }
  for (const TPendingMark* m : marks) {
    if (!std::binary_search(marked.begin(), marked.end(), m->reply->RecNum)) {
      scratch.left.push_back(m);
    }
  }
}

// The "X" marks of one file, spans of records at a time.
void WriteHandledMarks(TMarkFile& file, TMarkRefs& marks, TMatchScratch& scratch) {
  if (marks.empty()) return;
  if (!OpenIfClosed(file)) {
    scratch.left.insert(scratch.left.end(), marks.begin(), marks.end());
    return;
  }
  std::stable_sort(marks.begin(), marks.end(), [](const TPendingMark* a, const TPendingMark* b) {
    return a->reply->RecNum < b->reply->RecNum;
  });
  TMarkRefs& span = scratch.span;
  for (std::size_t i = 0; i < marks.size();) {
    span.clear();
    const std::int32_t first = marks[i]->reply->RecNum;
    while (i < marks.size() && marks[i]->reply->RecNum - first < kMarkSpan) {
      span.push_back(marks[i++]);
    }
    WriteMarkSpan(file, span, scratch);
  }
}

// Marks "X" of records of the reply's file go many to a lock.
bool WrittenInSpans(const TPendingMark& m) {
  return m.when == TMarkWhen::kAlways && std::string_view(m.mark) == kMarkHandled &&
         m.reply->RecNum >= 1;
}

// The "X" marks first, many to a lock; then, in reply order, the "F" marks
// (which look whether the record is marked already, so they see the X of a
// repeat before them) and whatever the spans left.
void WriteMarks(TTaskState& task, TMarkFiles& files, const std::vector<TPendingMark>& marks) {
  TMatchScratch& scratch = files.Scratch;
  TMarkRefs& answers = scratch.answers;
  TMarkRefs& targets = scratch.targets;
  TMarkRefs& gone = scratch.gone;  // read from a file the path no longer names
  TMarkRefs& left = scratch.left;
  answers.clear();
  targets.clear();
  gone.clear();
  left.clear();
  for (const TPendingMark& m : marks) {
    if (!FollowReplyFile(m.reply->FromTargetFile ? files.Target : files.Answer, *m.reply)) {
      gone.push_back(&m);
      continue;
    }
    if (!WrittenInSpans(m)) continue;
    (m.reply->FromTargetFile ? targets : answers).push_back(&m);
  }
  WriteHandledMarks(files.Answer, answers, scratch);
  WriteHandledMarks(files.Target, targets, scratch);
  std::sort(left.begin(), left.end());  // reply order: the marks lie in one vector
  for (const TPendingMark& m : marks) {
    if (std::find(gone.begin(), gone.end(), &m) != gone.end()) continue;
    if (WrittenInSpans(m) && !std::binary_search(left.begin(), left.end(), &m)) continue;
    MarkOrRetry(task, files, *m.reply, m.mark, m.when);
  }
}

// The marks to write now: `marks` less the "X" marks that are held
// (MarkGatherMs), whose replies (`replies`, in the order of `marks`) go over
// to `files` until they are written.
std::vector<TPendingMark> HoldHandledMarks(TMarkFiles& files,
                                           const std::vector<TPendingMark>& marks,
                                           std::unique_ptr<TResponseData>* replies) {
  std::vector<TPendingMark> now;
  for (const TPendingMark& m : marks) {
    if (!WrittenInSpans(m)) {
      now.push_back(m);
      continue;
    }
    while (replies->get() != m.reply) ++replies;
    if (files.HeldForMarks.empty()) files.HeldSince = platform::GetTickCount();
    files.HeldForMarks.push_back(std::move(*replies));
  }
  return now;
}

bool IsSameRecord(const TResponseData& a, const TResponseData& b) {
  return a.FromTargetFile == b.FromTargetFile && a.RecNum == b.RecNum &&
         a.FileGeneration == b.FileGeneration;
}

// Whether the reply's record has an "X" mark that is not written yet (held,
// or noted earlier in this pass): a reader handed it on again meanwhile.
bool MarkedHandledUnwritten(const TMarkFiles& files, const std::vector<TPendingMark>& marks,
                            const TResponseData& reply) {
  return std::any_of(files.HeldForMarks.begin(), files.HeldForMarks.end(),
                     [&](const std::unique_ptr<TResponseData>& held) {
                       return IsSameRecord(*held, reply);
                     }) ||
         std::any_of(marks.begin(), marks.end(), [&](const TPendingMark& m) {
           return WrittenInSpans(m) && IsSameRecord(*m.reply, reply);
         });
}

// One reply, the list locked; its mark is noted before anything can fail, so
// that a counted reply is marked also when its answer cannot be built.
void MatchLocked(TTaskState& task, const TMarkFiles& files, const TResponseData& reply,
                 std::vector<TPendingMark>& marks) EXCLUSIVE_LOCKS_REQUIRED(task.WaitingList) {
  TReqResp* request = WaitingRequestOf(task, reply);
  if (request == nullptr) {
    if (MarkedHandledUnwritten(files, marks, reply)) return;  // counted before
    LogReply(task, GBK("未匹配到isendid=[%d]的回报行号=[%d],error_code=[%d],error_msg=[%s]"),
             reply);
    // A record read before the matcher marked it comes again after its
    // request was answered; its X stays.
    marks.push_back({&reply, kMarkUnusable, TMarkWhen::kUnlessMarked});
    if (task.StaleSenders.CountReply(reply)) {
      task.Log->WriteLogFmt(0, "Deal", "", GBK("SenderID[%d]的重启前请求已回报,新请求不再拒绝"),
                            reply.SendId);
    }
    return;
  }
  request->ErrorCode = reply.ErrorCode;
  request->ExpectedCount = reply.AnswerCount;
  if (!TakeRecNum(*request, reply.RecNum)) return;  // counted before
  LogReply(task, GBK("匹配到isendid=[%d]的回报行号为RecNum=[%d],error_code=[%d],error_msg=[%s]"),
           reply);
  ++request->ReceivedCount;
  marks.push_back({&reply, kMarkHandled, TMarkWhen::kAlways});
  if (reply.ErrorCode != 0) {
    AnswerWithError(task, *request, reply);
  } else {
    AddRow(task, *request, reply);
  }
}

}  // namespace

void OpenMarkFiles(TTaskState& task, TMarkFiles& files) {
  files.Answer.FileName = task.AnswerFileName;
  files.Target.FileName = task.TargetFileName;
  files.Answer.Generations = &task.AnswerGenerations;
  files.Target.Generations = &task.TargetGenerations;
  for (TMarkFile* file : {&files.Answer, &files.Target}) {
    file->Dbf.SetLockTimeout(kMarkLockLookMs);
    const std::string& path = file->FileName;
    std::string error;
    try {
      if (TryOpenExchangeFile(file->Dbf, path, error)) {
        file->Dbf.First();
        RegisterOpened(*file);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    // The first mark tries again at once: its reply shows the file is there.
    if (!error.empty()) task.HostLog(kHostLogError, GBK("打开DBF[") + path + GBK("]失败:") + error);
  }
}

void FollowMarkFiles(TMarkFiles& files) {
  for (TMarkFile* file : {&files.Answer, &files.Target}) {
    if (!file->Dbf.Active() || platform::TicksSince(file->LastPathCheck) < kReaderReplacedCheckMs) {
      continue;
    }
    file->LastPathCheck = platform::GetTickCount();
    const std::int32_t count = file->Dbf.RecordCount();
    if (count > file->CountAtPathCheck) {
      file->CountAtPathCheck = count;
      continue;
    }
    StillAtItsPath(file->Dbf);
  }
}

void FinishAnswer(TTaskState& task, TReqResp& request) {
  IR4Packer& packer = AnswerPackerOf(request);
  FinishPacket(packer);
  CopyPacket(packer, request.AnswerData);
  // The copy is what goes out: a queued answer keeps no packer beside it.
  packer.ReleaseData(packer.PackedData());
  request.Packer.reset();
  HandOver(task, request);
}

void MatchReply(TTaskState& task, TMarkFiles& files, std::unique_ptr<TResponseData> reply) {
  std::vector<TPendingMark> marks;
  try {
    TSortedListLock lock(task.WaitingList);
    MatchLocked(task, files, *reply, marks);
  } catch (...) {
    WriteMarks(task, files, marks);
    throw;
  }
  WriteMarks(task, files, marks);
}

std::uint32_t WriteHeldMarks(TTaskState& task, TMarkFiles& files, bool all) {
  std::vector<std::unique_ptr<TResponseData>>& held = files.HeldForMarks;
  const auto idle = static_cast<std::uint32_t>(kRoleIdleWait.count());
  if (held.empty()) return idle;
  const std::uint32_t waited = platform::TicksSince(files.HeldSince);
  if (!all && waited < files.MarkGatherMs && held.size() < kMostHeldMarks) {
    return files.MarkGatherMs - waited;
  }
  std::vector<TPendingMark> marks;
  marks.reserve(held.size());
  for (const std::unique_ptr<TResponseData>& reply : held) {
    marks.push_back({reply.get(), kMarkHandled, TMarkWhen::kAlways});
  }
  WriteMarks(task, files, marks);
  held.clear();
  return idle;
}

std::uint32_t RetryDueMarks(TTaskState& task, TMarkFiles& files) {
  std::vector<TMarkRetry>& retries = files.Retries;
  for (std::size_t i = 0; i < retries.size();) {
    TMarkRetry& retry = retries[i];
    if (!IsDue(retry)) {
      ++i;
      continue;
    }
    TMarkFile& file = FileOf(files, retry.Reply);
    if (retry.Reopen) file.Dbf.Close();  // a try opens the file again, as MarkProcessed's do
    const TMarkWhen when = retry.UnlessMarked ? TMarkWhen::kUnlessMarked : TMarkWhen::kAlways;
    const std::optional<std::string> locked = Mark(task, file, retry.Reply, retry.Mark, when);
    if (!locked || !NoteLocked(task, files, retry, *locked)) {
      retries.erase(retries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  std::uint32_t next = static_cast<std::uint32_t>(kRoleIdleWait.count());
  for (const TMarkRetry& retry : retries) {
    const auto left = static_cast<std::int32_t>(retry.Due - platform::GetTickCount());
    next = std::min(next, static_cast<std::uint32_t>(std::max(left, 0)));
  }
  return next;
}

bool MatchQueuedReplies(TTaskState& task, TMarkFiles& files) {
  RetryDueMarks(task, files);
  // Everything queued at once, matched a run of replies under one take of
  // the list's lock: the readers pushing a burst and the threads registering
  // requests meet the matcher at a lock once a run, not reply by reply, and
  // a long backlog still lets them in between runs.
  TMatchScratch& scratch = files.Scratch;
  std::vector<std::unique_ptr<TResponseData>>& replies = scratch.replies;
  replies.clear();  // what a pass that raised left
  // What a pass that ran out of memory left is taken first.
  if (scratch.popped.empty()) task.ReplyQueue.PopAll(scratch.popped);
  for (; !scratch.popped.empty(); scratch.popped.pop_front()) {
    replies.emplace_back(scratch.popped.front());
  }
  for (std::size_t first = 0; first < replies.size(); first += kRepliesPerLock) {
    const std::size_t end = std::min(replies.size(), first + kRepliesPerLock);
    std::vector<TPendingMark>& marks = scratch.marks;
    marks.clear();
    std::vector<std::exception_ptr> failures;  // reported once the list is unlocked
    {
      TSortedListLock lock(task.WaitingList);
      for (std::size_t i = first; i < end; ++i) {
        try {
          MatchLocked(task, files, *replies[i], marks);
        } catch (const std::exception&) {
          failures.push_back(std::current_exception());
        }
      }
    }
    WriteMarks(task, files, HoldHandledMarks(files, marks, &replies[first]));
    for (const std::exception_ptr& failure : failures) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        task.HostLog(kHostLogError, GBK("回报数据匹配时出错：") + e.what());
      }
    }
  }
  WriteHeldMarks(task, files, false);
  const bool matched = !replies.empty();
  replies.clear();  // the replies whose marks are held went over to `files`
  return matched;
}

void MatchReplies(TTaskState& task, int) {
  TMarkFiles files;
  files.MarkGatherMs = kMarkGatherMs;
  OpenMarkFiles(task, files);
  while (task.RolesGoOn()) {
    FollowMarkFiles(files);
    if (MatchQueuedReplies(task, files)) {
      platform::SleepMs(kGatherPauseMs);
    } else {
      // Woken for the next retry or the held marks, if they come first.
      const std::uint32_t due =
          std::min(RetryDueMarks(task, files), WriteHeldMarks(task, files, false));
      task.ReplyQueue.WaitForItem(std::chrono::milliseconds(due));
    }
  }
  WriteHeldMarks(task, files, true);
}

}  // namespace kestrel
