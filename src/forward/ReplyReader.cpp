#include "forward/ReplyReader.h"

#include <algorithm>
#include <optional>

#include "dbf/DataDefineUnit.h"
#include "dbf/RecordSkip.h"
#include "forward/ProcessedMarks.h"
#include "host/ztTranCommon.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

bool IsDamagedFlag(char flag) {
  return flag != dbf_format::kLiveRecordFlag && flag != dbf_format::kDeletedRecordFlag;
}

// Whether a record (as the skip reads it) is a reply marked handled; none
// when the file has no mark column.
std::optional<TFinishedRecord> HandledRecordTest(TZtDBF& dbf) {
  const TField* mark = nullptr;
  try {
    mark = &dbf.FieldByName(kMarkColumn);
  } catch (const DbfError&) {
    return std::nullopt;
  }
  const std::size_t at = mark->Displacement();
  const auto width = static_cast<std::size_t>(mark->Length());
  return [at, width](const char* record) {
    return !IsDamagedFlag(record[0]) && IsProcessedMark(StoredFieldText(record + at, width));
  };
}

// A reply file is read a record at a time; fetching the new records together
// spares a system call for each.
std::unique_ptr<TZtDBF> NewReplyFileObject() {
  auto dbf = std::make_unique<TZtDBF>();
  dbf->SetReadAhead(kReplyReadAhead);
  return dbf;
}

}  // namespace

TReplyReader::TReplyReader(TTaskState& task, const TReplyReaderKind& kind, int thread_no)
    : task_(task), kind_(kind), thread_no_(thread_no) {}

void TReplyReader::Start() {
  file_.FileName = task_.*kind_.file_name;
  file_.HoldsMarks = true;  // the acknowledgements' marks
  file_.LastRecNo = 0;
  file_.LastCount = 0;
  file_.OpenFailures = 0;
  // Before the first open, so that nothing written after it is missed.
  watch_ = std::make_unique<platform::FileChangeWatch>(file_.FileName);
  file_.Dbf = NewReplyFileObject();
  std::string error;
  try {
    if (TryOpenExchangeFile(*file_.Dbf, file_.FileName, error) && RegisterOpened()) {
      file_.Dbf->First();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    task_.HostLog(kHostLogError,
                  GBK("打开DBF[") + file_.FileName + GBK("]失败:") + error + kind_.start_hint);
  }
}

std::uint32_t TReplyReader::Pass() {
  const std::uint32_t pause = ReadWhatIsNew();
  // Before a pause that may be long, the held marks go now.
  WriteHeldMarks(file_, *task_.Log, pause > 0 && !polling_, &task_.Stopped);
  return pause;
}

std::uint32_t TReplyReader::ReadWhatIsNew() {
  handed_on_ = 0;
  matcher_behind_ = false;
  pause_ends_at_change_ = true;
  polling_ = false;
  try {
    if (!OpenIfClosed()) return kReaderRetryPauseMs;
    TZtDBF& dbf = *file_.Dbf;
    try {
      dbf.Refresh();  // counts what the client appended
    } catch (const DbfError&) {
      // The header is read; the record the object stands on is counted but
      // not in the file, which the scan reports.
    }
    seen_open_ = true;
    if (Replaced()) {
      LeaveReplacedFile();
      return 0;  // the new file at once
    }
    if (kind_.waits_for_answer_seen && !task_.AnswerSeen.load()) return kReaderIdlePauseMs;
    if (dbf.RecordCount() > file_.LastCount || dbf.RecordCount() > file_.LastRecNo) Scan();
    if (StartStretchLeft() && !matcher_behind_ && file_.Dbf->Active() && !task_.Stopped.load()) {
      ReadStartStretch();
    }
    if (matcher_behind_) {
      pause_ends_at_change_ = false;  // the records are there already
      return kReaderMatcherBehindPauseMs;
    }
    if (handed_on_ > 0) {
      handed_on_before_ = true;
      last_handed_on_ = platform::GetTickCount();
      return 0;
    }
    if (StartStretchLeft()) return 0;  // the next slice at once
    polling_ = platform::kChangeWaitsAreCostly && handed_on_before_ &&
               platform::TicksSince(last_handed_on_) < kReaderPollSpellMs;
    return kReaderIdlePauseMs;
  } catch (const std::exception& e) {
    task_.HostLog(kHostLogError, kind_.pass_failure_text + e.what());
    WriteHeldMarks(file_, *task_.Log, true, &task_.Stopped);
    ReplaceFileObject();
    pause_ends_at_change_ = false;
    return kReaderRetryPauseMs;
  }
}

void TReplyReader::Pause(std::uint32_t ms) {
  if (polling_) {
    platform::SleepMs(std::min(ms, kReaderPollMs));
    return;
  }
  const std::uint32_t start = platform::GetTickCount();
  const bool in_change_burst = woken_by_change_ && handed_on_ == 0;
  woken_by_change_ = false;
  if (in_change_burst) WaitWithMessages(std::min(ms, kReaderChangeBurstMs));
  for (std::uint32_t elapsed = platform::TicksSince(start); elapsed < ms && task_.RolesGoOn();
       elapsed = platform::TicksSince(start)) {
    const std::uint32_t step = std::min(ms - elapsed, kReaderStopCheckMs);
    if (pause_ends_at_change_ && watch_) {
      if (watch_->Wait(step)) {
        woken_by_change_ = true;
        return;
      }
    } else {
      WaitWithMessages(step);
    }
  }
}

bool TReplyReader::OpenIfClosed() {
  if (file_.Dbf->Active()) return true;
  std::string error;
  try {
    // Not thrown for a file that is not there yet: that is retried every pass.
    if (TryOpenExchangeFile(*file_.Dbf, file_.FileName, error)) {
      file_.OpenFailures = 0;
      return RegisterOpened();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  ++file_.OpenFailures;
  if (file_.OpenFailures >= kReaderReportedFailures && seen_open_) {
    seen_open_ = false;
    task_.HostLog(kHostLogError,
                  GBK("打开DBF[") + file_.FileName + GBK("]失败:") + error +
                      GBK(",请检查维护的dbf路径，并确认Norv客户端已打开批量埋单功能!"));
  }
  return false;
}

bool TReplyReader::RegisterOpened() {
  TZtDBF& dbf = *file_.Dbf;
  const auto generation = (task_.*kind_.generations).Register(dbf.Handle(), file_.FileName);
  if (!generation) {
    dbf.Close();
    return false;
  }
  generation_ = *generation;
  identity_ = platform::IdentityOf(dbf.Handle());
  last_replaced_check_ = platform::GetTickCount();
  SetStartStretch();
  count_at_replaced_check_ = dbf.RecordCount();
  return true;
}

// Safe because no request of this run can take a reply from the stretch:
// each request notes the file's count when it is written, after start-up
// counted the stretch, and only a record beyond its count answers it. What
// the stretch holds unhandled is an earlier run's (a stale sender's reply,
// a mark that could not be written): handed on all the same, later.
void TReplyReader::SetStartStretch() {
  if (start_stretch_set_) return;  // the first open of the run only
  start_stretch_set_ = true;
  const TReplyFileAtStart& at_start = task_.*kind_.at_start;
  const std::int32_t records = std::min(at_start.records, file_.Dbf->RecordCount());
  if (at_start.generation != generation_ || records <= kStartStretchLeast) return;
  start_next_ = start_skip_from_ = 1;
  start_last_ = records - 1;
  file_.LastRecNo = records;
}

// A count below what was read already means another file as surely as
// another identity does (a copy put in place keeps no identity). A file that
// grew since the last look is one the client still appends to, not one it
// removed, and needs no look at its path (on Windows an open of it).
bool TReplyReader::Replaced() {
  TZtDBF& dbf = *file_.Dbf;
  if (dbf.RecordCount() < file_.LastRecNo) return true;
  if (platform::TicksSince(last_replaced_check_) < kReaderReplacedCheckMs) return false;
  last_replaced_check_ = platform::GetTickCount();
  if (dbf.RecordCount() > count_at_replaced_check_) {
    count_at_replaced_check_ = dbf.RecordCount();
    return false;
  }
  return !StillAtItsPath(dbf);
}

void TReplyReader::LeaveReplacedFile() {
  const std::string line =
      GBK("回报文件[") + file_.FileName + GBK("]已被删除或替换,从其新文件的第一条记录读起");
  task_.Log->WriteLog(line, "error");
  task_.HostLog(kHostLogError, line);
  // The marks of records of the file left go to it while it is open; a file
  // that is gone takes none.
  if (file_.Dbf->Active()) WriteHeldMarks(file_, *task_.Log, true, &task_.Stopped);
  file_.HeldMarks.clear();
  file_.Dbf->Close();
  (task_.*kind_.generations).NoteGone(identity_);
  file_.LastRecNo = 0;
  file_.LastCount = 0;
  damaged_first_ = damaged_last_ = damaged_reported_through_ = 0;
  start_next_ = start_last_ = 0;  // the new file's records are all new
}

void TReplyReader::Scan() {
  TZtDBF& dbf = *file_.Dbf;
  file_.LastCount = dbf.RecordCount();
  // Starts again at the last record handed on, which is normally marked by
  // now and skipped; before any, one back from where the last scan ended.
  dbf.Prior();
  if (file_.LastRecNo > 0) dbf.Go(file_.LastRecNo);
  while (!dbf.Eof()) {
    if (task_.ReplyQueue.Count() >= kMostRepliesQueued) {
      matcher_behind_ = true;
      break;
    }
    bool handed_on = false;
    if (IsDamagedRecord(dbf)) {
      NoteDamaged(dbf.RecNo());
    } else {
      EndDamagedStretch();
      try {
        handed_on = !HandedOnJustNow() && HandOnCurrentRecord();
      } catch (const std::exception& e) {
        task_.HostLog(kHostLogError, GBK("线程[") + std::to_string(thread_no_) +
                                         kind_.scan_exception_text + e.what());
      }
    }
    if (!file_.Dbf->Active() || task_.Stopped.load()) break;
    const std::int32_t at = dbf.RecNo();
    std::int32_t next = at + 1;
    try {
      if (!handed_on && damaged_first_ == 0 && dbf.RecordCount() - at > kReplyReadAhead) {
        next = FirstUnhandledRecord(at + 1);
      }
      if (next == at + 1) {
        dbf.Next();
      } else {
        dbf.Go(next);
      }
    } catch (const std::exception&) {
      // The header counts records that are not in the file, still missing
      // after the engine's read retries: reported once, looked for again by
      // the next scans.
      EndDamagedStretch();
      ReportDamaged(next, dbf.RecordCount());
      return;
    }
  }
  EndDamagedStretch();
}

// After a handled record with many records ahead (the first scan after a
// start late in the day, or of a file that replaced the one read), the
// records that earlier runs marked are passed over in large reads of their
// flags and marks. Not by halving: the marks are not in order (a mark that
// could not be written leaves a used reply unmarked among marked ones), and
// a record passed over unread would never be handed on, so a stale sender
// waiting for it would wait for good.
std::int32_t TReplyReader::FirstUnhandledRecord(std::int32_t from) {
  const auto handled = HandledRecordTest(*file_.Dbf);
  if (!handled) return from;  // the record reader reports the missing column
  const std::int32_t first = FirstUnfinishedRecord(*file_.Dbf, from, *handled);
  if (first == from) return from;
  // The next scans start after them too.
  file_.LastRecNo = std::max(file_.LastRecNo, first - 1);
  LogHandledStretch(from, first - 1, first);
  return first;
}

void TReplyReader::LogHandledStretch(std::int32_t first_handled, std::int32_t last_handled,
                                     std::int32_t next_read) {
  if (last_handled - first_handled + 1 < kSkipRecordsPerRead) return;
  task_.HostLog(kHostLogProgress, GBK("回报文件[") + file_.FileName + GBK("]的第") +
                                      std::to_string(first_handled) + GBK("至") +
                                      std::to_string(last_handled) + GBK("条记录已处理,从第") +
                                      std::to_string(next_read) + GBK("条读起"));
}

void TReplyReader::ReadStartStretch() {
  TZtDBF& dbf = *file_.Dbf;
  const auto handled = HandledRecordTest(dbf);
  if (!handled) {
    start_next_ = 0;  // no record of the file can be read; the scans report it
    return;
  }
  // The record readers note each record they hand on as the last one; the
  // scans go on from where they were.
  const std::int32_t scan_from = file_.LastRecNo;
  const std::int32_t slice_last = std::min(start_last_, start_next_ + start_stretch_slice_ - 1);
  while (start_next_ <= slice_last) {
    if (task_.ReplyQueue.Count() >= kMostRepliesQueued) {
      matcher_behind_ = true;
      break;
    }
    const std::int32_t first = FirstUnfinishedRecordUpTo(dbf, start_next_, slice_last, *handled);
    if (first > slice_last) {
      start_next_ = first;
      break;
    }
    LogHandledStretch(start_skip_from_, first - 1, first);
    try {
      dbf.Go(first);
    } catch (const std::exception&) {
      // Counted at start-up but not in the file: reported once, as a scan
      // reports it.
      ReportDamaged(first, start_last_);
      start_next_ = start_last_ + 1;
      break;
    }
    if (IsDamagedRecord(dbf)) {
      start_next_ = start_skip_from_ = PassDamagedRun(first, start_last_);
      continue;
    }
    try {
      HandOnCurrentRecord();
    } catch (const std::exception& e) {
      task_.HostLog(kHostLogError, GBK("线程[") + std::to_string(thread_no_) +
                                       kind_.scan_exception_text + e.what());
    }
    file_.LastRecNo = std::max(scan_from, file_.LastRecNo);
    start_next_ = start_skip_from_ = first + 1;
    if (!file_.Dbf->Active() || task_.Stopped.load()) break;
  }
  if (start_next_ > start_last_) {
    LogHandledStretch(start_skip_from_, start_last_, start_last_ + 1);
    start_next_ = start_last_ = 0;
  }
}

std::int32_t TReplyReader::PassDamagedRun(std::int32_t first, std::int32_t last) {
  const std::int32_t after = FirstUnfinishedRecordUpTo(
      *file_.Dbf, first + 1, last, [](const char* record) { return IsDamagedFlag(record[0]); });
  task_.Log->WriteLogFmt(0, "error", "", GBK("记录号[%d..%d]不是有效记录"), first, after - 1);
  return after;
}

bool TReplyReader::IsDamagedRecord(const TZtDBF& dbf) {
  return IsDamagedFlag(dbf.RecordBuffer()[0]);
}

void TReplyReader::NoteDamaged(std::int32_t rec_no) {
  if (damaged_first_ == 0) damaged_first_ = rec_no;
  damaged_last_ = rec_no;
}

// The stretch just read is never handed on, and the next scans start after
// it instead of reading it again.
void TReplyReader::EndDamagedStretch() {
  if (damaged_first_ == 0) return;
  ReportDamaged(damaged_first_, damaged_last_);
  file_.LastRecNo = std::max(file_.LastRecNo, damaged_last_);
  damaged_first_ = damaged_last_ = 0;
}

void TReplyReader::ReportDamaged(std::int32_t first, std::int32_t last) {
  if (last <= damaged_reported_through_) return;  // reported by an earlier scan
  first = std::max(first, damaged_reported_through_ + 1);
  task_.Log->WriteLogFmt(0, "error", "", GBK("记录号[%d..%d]不是有效记录"), first, last);
  damaged_reported_through_ = last;
}

bool TReplyReader::HandOnCurrentRecord() {
  auto record = std::make_unique<TResponseData>();
  record->FileGeneration = generation_;
  if (!kind_.read_record(task_, file_, values_, *record)) return false;
  const std::int32_t send_id = record->SendId;
  const std::int32_t rec_num = record->RecNum;
  task_.Log->WriteLogFmt(0, "Deal", "", kind_.handed_on_line, send_id, rec_num);
  task_.ReplyQueue.Push(record.get());
  record.release();  // the matcher's now
  last_rec_handed_on_ = rec_num;
  last_rec_generation_ = generation_;
  last_rec_handed_on_at_ = platform::GetTickCount();
  if (file_.Dbf->Active()) ++handed_on_;
  return true;
}

bool TReplyReader::HandedOnJustNow() const {
  return last_rec_handed_on_ != 0 && file_.Dbf->RecNo() == last_rec_handed_on_ &&
         generation_ == last_rec_generation_ &&
         platform::TicksSince(last_rec_handed_on_at_) < kReaderRehandAfterMs;
}

void TReplyReader::ReplaceFileObject() {
  file_.Dbf = NewReplyFileObject();  // closed; the next pass opens it
}

void TReplyReader::End() {
  if (file_.Dbf) WriteHeldMarks(file_, *task_.Log, true, &task_.Stopped);
  if (file_.Dbf && file_.Dbf->Active()) {
    file_.Dbf->Close();
    file_.Dbf.reset();
  }
}

}  // namespace kestrel
