#include "common/U_WriteLog.h"

#include <chrono>
#include <vector>

#include "common/LogMasking.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

namespace kestrel {
namespace {

constexpr int kMaxWriteAttempts = 20;
constexpr std::uint32_t kRetryPauseMs = 10;
constexpr std::uint32_t kBusyPauseMs = 1;
// The "WriteLogError" file gets at most one line in this time, with the
// count of the failures since the last, so a full disk cannot flood it.
constexpr std::uint32_t kFailureReportIntervalMs = 1000;
// A file's pending text is written once it grows past this, even mid-pass.
constexpr std::size_t kFlushBytes = 256 * 1024;

std::string ErrorCategory() { return "WriteLogError"; }

int ReadLevel(const std::string& key, int def) {
  const platform::IniFile ini(platform::HostExecutableDir() + "ZtServerInfo.ini");
  return ini.ReadInteger("WriteLog", key, def);
}

std::string LogDirectory(const std::string& dir) {
  std::string path = Trim(dir);
  if (path.empty()) path = platform::JoinPath(platform::HostExecutableDir(), "Logs");
  if (!platform::DirectoryExists(path)) platform::ForceDirectories(path);
  return platform::WithTrailingSeparator(path);
}

std::string LogBaseName(const std::string& name) {
  std::string trimmed = Trim(name);
  return trimmed.empty() ? std::string("WriteLog") : trimmed;
}

std::uint32_t CallingThreadId() {
  thread_local const std::uint32_t id = platform::CurrentThreadId();
  return id;
}

}  // namespace

// What one pass of the writer learnt.
struct TZtWriteLog::PassState {
  bool stopping = false;
  bool retried = false;  // a line went back to the queue
  bool dropped = false;  // a line used up its attempts
  bool busy = false;     // a line being queued hid the lines behind it
  TLogFile::FlushOutcome flush;
};

TZtWriteLog::TZtWriteLog(const std::string& name, const std::string& dir, double max_file_size_mb,
                         bool writer_thread)
    : LogDir(LogDirectory(dir)),
      LogName(LogBaseName(name)),
      MaxFileSizeMB(max_file_size_mb),
      level_(ReadLevel("LogLevel", 0)),
      by_caller_(!writer_thread) {
  thread_ = std::make_unique<TWriteLogThread>(*this);
  if (writer_thread) thread_->Start();
}

TZtWriteLog::~TZtWriteLog() {
  thread_.reset();
  MsgQueue.Clear();
}

int TZtWriteLog::ReadLogLevel(const std::string& key, int def) {
  const int level = ReadLevel(key, def);
  level_.store(level, std::memory_order_relaxed);
  return level;
}

std::string TZtWriteLog::FormatFailedText(const std::string& format) {
  return GBK("写日志时Format出错,StrFormat=[") + format + "]";
}

void TZtWriteLog::WriteLog(const std::string& text, const std::string& category, int level,
                           const std::string& mask_fields) {
  if (level > Level()) return;
  Queue(Trim(category), Trim(text), level, mask_fields);
}

void TZtWriteLog::Queue(std::string category, std::string text, int level,
                        const std::string& mask_fields) {
  auto line = std::make_unique<TLogMessage>();
  line->Category = std::move(category);
  line->Text = std::move(text);
  line->Level = level;
  line->Time = platform::Now();
  line->ThreadId = CallingThreadId();
  line->MaskFields = mask_fields;
  MsgQueue.Push(line.release());
  // The push comes first (sequentially consistent): a writer thread being
  // stopped after this look still takes the line in its last drain.
  if (by_caller_.load(std::memory_order_seq_cst)) {
    Drain(true);
  } else {
    thread_->WakeIfIdle();
  }
}

bool TZtWriteLog::Drain(bool stopping) {
  // A line queued by the drain itself (a report of failures) is taken by it.
  if (drainer_.load() == std::this_thread::get_id()) return false;
  MutexLock lock(drain_mutex_);
  drainer_.store(std::this_thread::get_id());
  const bool wrote = DrainUntilEmpty(stopping);
  drainer_.store(std::thread::id());
  return wrote;
}

void TZtWriteLog::StopWriterThread() {
  by_caller_.store(true, std::memory_order_seq_cst);
  thread_->Stop();
  Drain(true);  // what came while the thread made its last drain
}

void TZtWriteLog::StartWriterThread() {
  thread_->Start();
  by_caller_.store(false, std::memory_order_seq_cst);
}

bool TZtWriteLog::WaitUntilWritten(std::uint32_t timeout_ms) {
  if (by_caller_.load()) {
    Drain(true);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  MutexLock lock(written_mutex_);
  const std::uint64_t done = empty_passes_ + 2;
  while (empty_passes_ < done) {
    thread_->Wake();
    if (written_cv_.WaitUntil(written_mutex_, deadline) == std::cv_status::timeout) {
      return empty_passes_ >= done;
    }
  }
  return true;
}

bool TZtWriteLog::DrainUntilEmpty(bool stopping) {
  bool wrote = false;
  PassState state;
  state.stopping = stopping;
  if (!stopping) ReportFailures();  // what the last second's limit held back
  for (;;) {
    state.retried = false;
    state.dropped = false;
    const bool had_lines = DrainPass(state);
    wrote = wrote || had_lines;
    if (!had_lines && state.busy) {
      // A caller is halfway through queuing the oldest line.
      platform::SleepMs(kBusyPauseMs);
      continue;
    }
    {
      MutexLock lock(written_mutex_);
      if (!had_lines) ++empty_passes_;
    }
    written_cv_.NotifyAll();
    if (!had_lines || (state.dropped && !stopping)) return wrote;
    if (state.retried) platform::SleepMs(kRetryPauseMs);
  }
}

bool TZtWriteLog::DrainPass(PassState& state) {
  if (MsgQueue.PopAll(batch_, state.busy) == 0) return false;
  for (TLogMessage* line : batch_) {
    ProcessLog(*line);
    try {
      WriteToFile(line, state);
    } catch (const std::exception& e) {
      Failed(line, e.what(), state);
    }
  }
  batch_.clear();
  for (int i = 0; i < LogFiles.Count(); ++i) FlushFile(*LogFiles.Items(i)->data, state);
  return true;
}

void TZtWriteLog::ProcessLog(TLogMessage& line) {
  if (line.MaskFields.empty()) return;
  try {
    MaskLogFields(line.Text, line.MaskFields);
  } catch (const std::exception& e) {
    line.Text = "[ProcessLog Error:" + std::string(e.what()) + "]" + line.Text;
  }
}

void TZtWriteLog::WriteToFile(TLogMessage* line, PassState& state) {
  // The level may have been lowered since the line was queued.
  if (line->Level > Level()) {
    Completed(line);
    return;
  }
  const std::string& today = today_clock_.Date(platform::Now());
  TLogFile& file = FileFor(line->Category, today);
  if (!file.Handle.is_open()) file.Open();  // a reopen after rotation or a date change failed
  if (file.SizeCheckDue() || file.Date != today) {
    FlushFile(file, state);  // what is pending belongs to the file as it is now
    if (file.SizeCheckDue()) file.FollowPath();
    file.CheckSize();
    file.CheckDate(today);
  }
  AppendNote(file);
  file.Append(line, line_clock_);
  if (file.PendingBytes() >= kFlushBytes) FlushFile(file, state);
}

void TZtWriteLog::AppendNote(TLogFile& file) {
  std::string note = file.TakeNote();
  if (note.empty()) return;
  auto line = std::make_unique<TLogMessage>();
  line->Category = file.Category;
  line->Text = std::move(note);
  line->Time = platform::Now();
  line->ThreadId = CallingThreadId();
  file.Append(line.release(), line_clock_);  // the file's lines are released as they complete
}

TLogFile& TZtWriteLog::FileFor(const std::string& category, const std::string& today) {
  if (last_file_ == nullptr || category != last_category_) {
    last_file_ = &FindOrOpenFile(category, today);
    last_category_ = category;
  }
  return *last_file_;
}

TLogFile& TZtWriteLog::FindOrOpenFile(const std::string& category, const std::string& today) {
  key_.assign(LogDir).append(LogName);
  if (!category.empty()) key_.append("_").append(category);
  TStrOrderListNode<TLogFile>* node = nullptr;
  if (LogFiles.Find(key_, node)) return *node->data;
  auto file = std::make_unique<TLogFile>(key_, category, today, MaxFileSizeMB);
  TLogFile& added = *file;
  LogFiles.Add(key_, file.release());  // cannot be refused: the key was absent
  added.Open();  // a failure leaves it listed and closed: the next line opens it
  return added;
}

TLogFile* TZtWriteLog::ListedFile(const std::string& category) {
  key_.assign(LogDir).append(LogName);
  if (!category.empty()) key_.append("_").append(category);
  TStrOrderListNode<TLogFile>* node = nullptr;
  return LogFiles.Find(key_, node) ? node->data : nullptr;
}

void TZtWriteLog::FlushFile(TLogFile& file, PassState& state) {
  if (!file.HasPending()) return;
  state.flush.written.clear();
  state.flush.failed.clear();
  file.Flush(state.flush);
  for (TLogMessage* line : state.flush.written) Completed(line);
  for (TLogMessage* line : state.flush.failed) Failed(line, state.flush.error, state);
  if (file.LostLines > 0 && !state.flush.written.empty()) {
    // Writing works again: the file says what it is missing.
    WriteLog(GBK("因写入失败丢失") + std::to_string(file.LostLines) + GBK("行日志"), file.Category);
    file.LostLines = 0;
  }
}

void TZtWriteLog::Failed(TLogMessage* line, const std::string& error, PassState& state) {
  if (++line->RetryCount < kMaxWriteAttempts) {
    MsgQueue.Push(line);
    state.retried = true;
    return;
  }
  state.dropped = true;
  if (TLogFile* file = ListedFile(line->Category)) ++file->LostLines;
  ++unreported_failures_;
  last_failure_ = error;
  // While stopping, a failed error line starts no other, so the last drain ends.
  if (!(state.stopping && line->Category == ErrorCategory())) ReportFailures();
  Completed(line);
}

void TZtWriteLog::ReportFailures() {
  if (unreported_failures_ == 0) return;
  if (reported_once_ && platform::TicksSince(last_report_tick_) < kFailureReportIntervalMs) return;
  std::string text = GBK("WriteLog失败:") + last_failure_;
  if (unreported_failures_ > 1) {
    text += GBK(",上次报告以来失败") + std::to_string(unreported_failures_) + GBK("次");
  }
  reported_once_ = true;
  last_report_tick_ = platform::GetTickCount();
  unreported_failures_ = 0;
  WriteLog(text, ErrorCategory(), 0, "");
}

void TZtWriteLog::Completed(TLogMessage* line) { delete line; }

}  // namespace kestrel
