#include "common/U_WriteLog.h"

#include <algorithm>
#include <chrono>
#include <span>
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
// A number missing for this long belongs to a thread that ended halfway.
constexpr std::uint32_t kGapTimeoutMs = 1000;
// A ring empty for this long goes back; looked for at most once a second.
constexpr std::uint32_t kIdleRingMs = 10000;
constexpr std::uint32_t kRetireCheckMs = 1000;
// The "WriteLogError" file gets at most one line in this time, with the
// count of the failures since the last, so a full disk cannot flood it.
constexpr std::uint32_t kFailureReportIntervalMs = 1000;
// A file's pending text is written once it grows past this, even mid-pass.
constexpr std::size_t kFlushBytes = 256 * 1024;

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

std::uint64_t NextLogId() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// What one pass of the writer learnt.
struct TZtWriteLog::PassState {
  bool stopping = false;
  bool retried = false;        // a line went back to be tried again
  bool dropped = false;        // a line used up its attempts
  bool busy = false;           // a line being queued holds back the lines after it
  std::uint64_t numbered = 0;  // the lines numbered when the pass began
  TLogFile::FlushOutcome flush;
};

// One place the writer reads lines from in a pass: a ring, or (ring null)
// the long lines, each at its next line in number order.
struct TZtWriteLog::Source {
  TLogRing* ring = nullptr;
  std::uint32_t head = 0;        // the ring's head when the pass began
  std::uint32_t next_at = 0;     // the ring's position after `line`
  std::uint32_t written_to = 0;  // the ring's position after the lines written
  std::size_t long_index = 0;    // `line`'s index in the long lines
  TLogLineView line;
  bool has_line = false;

  void Advance(const std::deque<TLogMessage*>& long_lines) {
    if (ring != nullptr) {
      has_line = ring->Next(next_at, head, line);
      return;
    }
    has_line = long_index < long_lines.size();
    if (has_line) line = long_lines[long_index]->View();
  }
};

TZtWriteLog::TZtWriteLog(const std::string& name, const std::string& dir, double max_file_size_mb,
                         bool writer_thread)
    : LogDir(LogDirectory(dir)),
      LogName(LogBaseName(name)),
      MaxFileSizeMB(max_file_size_mb),
      level_(ReadLevel("LogLevel", 0)),
      id_(NextLogId()),
      by_caller_(!writer_thread) {
  thread_ = std::make_unique<TWriteLogThread>(*this);
  if (writer_thread) thread_->Start();
}

TZtWriteLog::~TZtWriteLog() {
  by_caller_.store(true, std::memory_order_seq_cst);
  thread_->Stop();
  Drain(true);
  MsgQueue.Clear();
  for (TLogMessage* line : long_lines_) delete line;
}

int TZtWriteLog::ReadLogLevel(const std::string& key, int def) {
  const int level = ReadLevel(key, def);
  level_.store(level, std::memory_order_relaxed);
  return level;
}

std::string TZtWriteLog::FormatFailedText(std::string_view format) {
  return GBK("写日志时Format出错,StrFormat=[") + std::string(format) + "]";
}

void TZtWriteLog::WriteLog(const std::string& text, const std::string& category, int level,
                           const std::string& mask_fields) {
  if (level > Level()) return;
  QueueText(level, TrimView(category), mask_fields, TrimView(text));
}

std::uint32_t TZtWriteLog::CallingThreadId() {
  thread_local const std::uint32_t id = platform::CurrentThreadId();
  return id;
}

bool TZtWriteLog::HasUnwritten() const {
  return numbered_.load(std::memory_order_seq_cst) != written_.load(std::memory_order_seq_cst);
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
  MutexLock lock(drain_mutex_);
  RetireRings(true);  // a task at rest holds no room for threads that have ended
}

void TZtWriteLog::StartWriterThread() {
  thread_->Start();
  by_caller_.store(false, std::memory_order_seq_cst);
}

std::size_t TZtWriteLog::RingsHeld() {
  MutexLock lock(rings_mutex_);
  return static_cast<std::size_t>(
      std::count_if(rings_.begin(), rings_.end(),
                    [](const std::unique_ptr<TLogRing>& ring) { return !ring->Retired(); }));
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
  if (!stopping) {
    ReportFailures();  // what the last second's limit held back
    RetireRings(false);
  }
  for (;;) {
    state.retried = false;
    state.dropped = false;
    const bool had_lines = DrainPass(state);
    wrote = wrote || had_lines;
    if (!had_lines && state.busy) {
      // A caller is halfway through queuing the next line.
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
  // Read before the rings: each line numbered before it is in a ring or on
  // its way into one.
  state.numbered = numbered_.load(std::memory_order_seq_cst);
  // Lines that failed went back to the queue's tail: they come first.
  const bool had_retries = !retries_.empty();
  retrying_.swap(retries_);
  for (TFailedLogLine& line : retrying_) WriteAgain(line, state);
  retrying_.clear();

  GatherSources(state);
  const bool had_lines = WriteInOrder(state);
  ReleaseSources();
  for (int i = 0; i < LogFiles.Count(); ++i) FlushFile(*LogFiles.Items(i)->data, state);

  if (next_seq_ < state.numbered && !state.busy && GapOutlasted()) next_seq_ = state.numbered;
  state.busy = state.busy || next_seq_ < state.numbered;
  if (!state.busy) in_gap_ = false;
  written_.store(next_seq_, std::memory_order_seq_cst);
  return had_retries || had_lines;
}

void TZtWriteLog::GatherSources(PassState& state) {
  sources_.clear();
  {
    MutexLock lock(rings_mutex_);
    for (const std::unique_ptr<TLogRing>& ring : rings_) {
      Source source;
      source.ring = ring.get();
      source.head = ring->Head();
      source.next_at = ring->ReadPos();
      source.written_to = source.next_at;
      sources_.push_back(source);
    }
  }
  bool busy = false;
  MsgQueue.PopAll(long_lines_, busy);
  state.busy = busy;
  std::sort(long_lines_.begin(), long_lines_.end(),
            [](const TLogMessage* a, const TLogMessage* b) { return a->Seq < b->Seq; });
  sources_.push_back(Source{});
  for (Source& source : sources_) source.Advance(long_lines_);
}

bool TZtWriteLog::WriteInOrder(PassState& state) {
  bool wrote = false;
  for (;;) {
    Source* first = nullptr;
    for (Source& source : sources_) {
      if (source.has_line && (first == nullptr || source.line.seq < first->line.seq)) {
        first = &source;
      }
    }
    if (first == nullptr) break;
    // A line numbered before this one is still being queued.
    if (first->line.seq > next_seq_ && !GapOutlasted()) {
      state.busy = true;
      break;
    }
    try {
      WriteToFile(first->line, state);
    } catch (const std::exception& e) {
      Failed(first->line, e.what(), state);
    }
    wrote = true;
    next_seq_ = std::max(next_seq_, first->line.seq + 1);
    if (first->ring != nullptr) {
      first->written_to = first->next_at;
    } else {
      delete long_lines_[first->long_index];
      ++first->long_index;
    }
    first->Advance(long_lines_);
  }
  // The long lines written were the first ones.
  const Source& long_source = sources_.back();
  long_lines_.erase(long_lines_.begin(),
                    long_lines_.begin() + static_cast<std::ptrdiff_t>(long_source.long_index));
  return wrote;
}

void TZtWriteLog::ReleaseSources() {
  bool released = false;
  for (Source& source : sources_) {
    if (source.ring == nullptr || source.written_to == source.ring->ReadPos()) continue;
    source.ring->ReleaseUpTo(source.written_to);
    released = true;
  }
  if (!released) return;
  // A thread that found no room looked under the lock, so it waits by now
  // or will see the room. Without waiters this costs no system call.
  { MutexLock lock(room_mutex_); }
  room_cv_.NotifyAll();
}

bool TZtWriteLog::GapOutlasted() {
  if (!in_gap_) {
    in_gap_ = true;
    gap_since_tick_ = platform::GetTickCount();
    return false;
  }
  return platform::TicksSince(gap_since_tick_) > kGapTimeoutMs;
}

void TZtWriteLog::RetireRings(bool all) {
  if (!all && platform::TicksSince(retire_check_tick_) < kRetireCheckMs) return;
  retire_check_tick_ = platform::GetTickCount();
  MutexLock lock(rings_mutex_);
  for (const std::unique_ptr<TLogRing>& ring : rings_) {
    if (ring->Retired()) continue;
    if (!ring->Empty()) {
      ring->SeenEmpty = false;
      continue;
    }
    if (!ring->SeenEmpty) {
      ring->SeenEmpty = true;
      ring->EmptySinceTick = retire_check_tick_;
      if (!all) continue;
    }
    if (!all && platform::TicksSince(ring->EmptySinceTick) < kIdleRingMs) continue;
    // A ring claimed now has a line on its way.
    if (!ring->TryLock()) continue;
    if (ring->Empty() && ring->Dropped == 0) {
      ring->Retire();
      ring->SeenEmpty = false;
    }
    ring->Unclaim();
  }
}

void TZtWriteLog::WriteToFile(const TLogLineView& line, PassState& state) {
  // The level may have been lowered since the line was queued.
  if (line.level > Level()) return;
  TLogFile& file = CurrentFile(line.category, state);
  file.Append(line, line_clock_);
  if (file.PendingBytes() >= kFlushBytes) FlushFile(file, state);
}

void TZtWriteLog::WriteAgain(TFailedLogLine& line, PassState& state) {
  if (line.Level > Level()) return;
  try {
    TLogFile& file = CurrentFile(line.Category, state);
    file.AppendAgain(line);
    if (file.PendingBytes() >= kFlushBytes) FlushFile(file, state);
  } catch (const std::exception& e) {
    ++line.Attempts;
    Failed(std::move(line), e.what(), state);
  }
}

TLogFile& TZtWriteLog::CurrentFile(std::string_view category, PassState& state) {
  const std::string& today = today_clock_.Date(platform::Now());
  TLogFile& file = FileFor(category, today);
  if (!file.Handle.is_open()) file.Open();  // a reopen after rotation or a date change failed
  if (file.SizeCheckDue() || file.Date != today) {
    FlushFile(file, state);  // what is pending belongs to the file as it is now
    if (file.SizeCheckDue()) file.FollowPath();
    file.CheckSize();
    file.CheckDate(today);
  }
  AppendNote(file);
  return file;
}

void TZtWriteLog::AppendNote(TLogFile& file) {
  const std::string note = file.TakeNote();
  if (note.empty()) return;
  TLogLineView line;
  line.category = file.Category;
  line.text = note;
  line.time = platform::Now();
  line.thread_id = CallingThreadId();
  file.Append(line, line_clock_);
}

TLogFile& TZtWriteLog::FileFor(std::string_view category, const std::string& today) {
  if (last_file_ == nullptr || category != last_category_) {
    last_file_ = &FindOrOpenFile(category, today);
    last_category_.assign(category);
  }
  return *last_file_;
}

TLogFile& TZtWriteLog::FindOrOpenFile(std::string_view category, const std::string& today) {
  key_.assign(LogDir).append(LogName);
  if (!category.empty()) key_.append("_").append(category);
  TStrOrderListNode<TLogFile>* node = nullptr;
  if (LogFiles.Find(key_, node)) return *node->data;
  auto file = std::make_unique<TLogFile>(key_, std::string(category), today, MaxFileSizeMB);
  TLogFile& added = *file;
  LogFiles.Add(key_, file.release());  // cannot be refused: the key was absent
  added.Open();  // a failure leaves it listed and closed: the next line opens it
  return added;
}

TLogFile* TZtWriteLog::ListedFile(std::string_view category) {
  key_.assign(LogDir).append(LogName);
  if (!category.empty()) key_.append("_").append(category);
  TStrOrderListNode<TLogFile>* node = nullptr;
  return LogFiles.Find(key_, node) ? node->data : nullptr;
}

void TZtWriteLog::FlushFile(TLogFile& file, PassState& state) {
  if (!file.HasPending()) return;
  state.flush.written = 0;
  state.flush.failed.clear();
  file.Flush(state.flush);
  for (TFailedLogLine& line : state.flush.failed) {
    Failed(std::move(line), state.flush.error, state);
  }
  if (file.LostLines > 0 && state.flush.written > 0) {
    // Writing works again: the file says what it is missing.
    WriteLog(GBK("因写入失败丢失") + std::to_string(file.LostLines) + GBK("行日志"), file.Category);
    file.LostLines = 0;
  }
}

void TZtWriteLog::Failed(const TLogLineView& line, const std::string& error, PassState& state) {
  // Kept as the text it is in the file, stamped as queued.
  TFailedLogLine failed{std::string(line.category), {}, line.level, 1};
  AppendLogLine(failed.Bytes, line, line_clock_);
  const std::size_t text_at = failed.Bytes.size() - 2 - line.text.size();  // before CR LF
  MaskLogFields(std::span<char>(failed.Bytes.data() + text_at, line.text.size()), line.mask_fields);
  Failed(std::move(failed), error, state);
}

void TZtWriteLog::Failed(TFailedLogLine line, const std::string& error, PassState& state) {
  if (line.Attempts < kMaxWriteAttempts) {
    retries_.push_back(std::move(line));
    state.retried = true;
    return;
  }
  state.dropped = true;
  if (TLogFile* file = ListedFile(line.Category)) ++file->LostLines;
  ++unreported_failures_;
  last_failure_ = error;
  // While stopping, a failed error line starts no other, so the last drain ends.
  if (!(state.stopping && line.Category == std::string(kErrorCategory))) ReportFailures();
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
  WriteLog(text, std::string(kErrorCategory), 0, "");
}

}  // namespace kestrel
