#include <algorithm>

#include "dbf/DataDefineUnit.h"
#include "forward/ReplyReaders.h"
#include "host/ztTranCommon.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// A reply file is read a record at a time; fetching the new records together
// spares a system call for each.
std::unique_ptr<TZtDBF> NewReplyFileObject() {
  auto dbf = std::make_unique<TZtDBF>();
  dbf->SetReadAhead(kReplyReadAhead);
  return dbf;
}

}  // namespace

TReplyReader::TReplyReader(TTaskState& task, const TReplyReaderKind& kind, int thread_no)
    : task_(task), kind_(kind), file_(task.*kind.file), thread_no_(thread_no) {}

void TReplyReader::Start() {
  file_.FileName = task_.*kind_.file_name;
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
  file_.LastRecNo = 0;
  file_.LastCount = 0;
  file_.OpenFailures = 0;
}

std::uint32_t TReplyReader::Pass() {
  handed_on_ = 0;
  matcher_behind_ = false;
  pause_ends_at_change_ = true;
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
    if (matcher_behind_) {
      pause_ends_at_change_ = false;  // the records are there already
      return kReaderMatcherBehindPauseMs;
    }
    return handed_on_ == 0 ? kReaderIdlePauseMs : 0;
  } catch (const std::exception& e) {
    task_.HostLog(kHostLogError, kind_.pass_failure_text + e.what());
    ReplaceFileObject();
    pause_ends_at_change_ = false;
    return kReaderRetryPauseMs;
  }
}

void TReplyReader::Pause(std::uint32_t ms) {
  const std::uint32_t start = platform::GetTickCount();
  const bool settle = woken_by_change_ && handed_on_ == 0;
  woken_by_change_ = false;
  if (settle) WaitWithMessages(std::min(ms, kReaderSettleMs));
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
  return true;
}

// A count below what was read already means another file as surely as
// another identity does (a copy put in place keeps no identity).
bool TReplyReader::Replaced() {
  TZtDBF& dbf = *file_.Dbf;
  if (dbf.RecordCount() < file_.LastRecNo) return true;
  if (platform::TicksSince(last_replaced_check_) < kReaderReplacedCheckMs) return false;
  last_replaced_check_ = platform::GetTickCount();
  return !StillAtItsPath(dbf);
}

void TReplyReader::LeaveReplacedFile() {
  const std::string line =
      GBK("回报文件[") + file_.FileName + GBK("]已被删除或替换,从其新文件的第一条记录读起");
  task_.Log->WriteLog(line, "error");
  task_.HostLog(kHostLogError, line);
  file_.Dbf->Close();
  (task_.*kind_.generations).NoteGone(identity_);
  file_.LastRecNo = 0;
  file_.LastCount = 0;
  damaged_first_ = damaged_last_ = damaged_reported_through_ = 0;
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
    if (IsDamagedRecord(dbf)) {
      NoteDamaged(dbf.RecNo());
    } else {
      EndDamagedStretch();
      try {
        HandOnCurrentRecord();
      } catch (const std::exception& e) {
        task_.HostLog(kHostLogError, GBK("线程[") + std::to_string(thread_no_) +
                                         kind_.scan_exception_text + e.what());
      }
    }
    if (!file_.Dbf->Active() || task_.Stopped.load()) break;
    const std::int32_t at = dbf.RecNo();
    try {
      dbf.Next();
    } catch (const std::exception&) {
      // The header counts records that are not in the file, still missing
      // after the engine's read retries: reported once, looked for again by
      // the next scans.
      EndDamagedStretch();
      ReportDamaged(at + 1, dbf.RecordCount());
      return;
    }
  }
  EndDamagedStretch();
}

bool TReplyReader::IsDamagedRecord(const TZtDBF& dbf) {
  const char flag = dbf.RecordBuffer()[0];
  return flag != dbf_format::kLiveRecordFlag && flag != dbf_format::kDeletedRecordFlag;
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

void TReplyReader::HandOnCurrentRecord() {
  auto record = std::make_unique<TResponseData>();
  record->FileGeneration = generation_;
  if (!kind_.read_record(task_, file_, *record)) return;
  const std::int32_t send_id = record->SendId;
  const std::int32_t rec_num = record->RecNum;
  task_.Log->WriteLogFmt(0, "Deal", "", kind_.handed_on_line, send_id, rec_num);
  task_.ReplyQueue.Push(record.get());
  record.release();  // the matcher's now
  if (file_.Dbf->Active()) ++handed_on_;
}

void TReplyReader::ReplaceFileObject() {
  file_.Dbf = NewReplyFileObject();  // closed; the next pass opens it
}

void TReplyReader::End() {
  if (file_.Dbf && file_.Dbf->Active()) {
    file_.Dbf->Close();
    file_.Dbf.reset();
  }
}

}  // namespace kestrel
