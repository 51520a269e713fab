// TZtWriteLog: the task's own daily log files. Any thread hands it a line; the
// line is stamped with the time and the calling thread's id and queued; the
// writer's one background thread (TWriteLogThread) masks named fields, picks
// the file by the line's category (<LogDir><LogName>[_<category>]_<date>.log),
// rotates the file by date and by size, and appends
// "hhmmss.zzz[level][thread id]: text" CR LF. Texts are GBK.
//
// A line is queued and written only when its level is at most the writer's
// level, read from ZtServerInfo.ini beside the host executable (section
// "WriteLog"). A line that fails to reach its file goes back to the tail of
// the queue, up to 20 attempts in all; then it is dropped. A failed write
// cuts off what it got in of its line and closes the file, and the next
// write opens it again, so the log comes back by itself once the disk has
// room: the file's first line then says how many lines it lost
// ("因写入失败丢失N行日志"). At each size check and after a failed write the
// writer follows the file by its name: a file that another program removed
// or renamed is closed and made again, its first line saying what became of
// the previous one ("上一个日志文件已被删除,丢失N行日志:" with the count of this
// writer's lines that went with it, or "上一个日志文件已被改名或替换,其中的日志留在该文件里:").
// The failures go to the "WriteLogError" file as
// "WriteLog失败:" lines, at most one a second with the count since the last.
//
// The lines are written by the writer's background thread, or, while that
// thread is stopped (StopWriterThread: a task at rest, between its runs, has
// no thread of its own), by each caller before WriteLog returns.
//
// Thread safety: WriteLog, WriteLogFmt, Level and WaitUntilWritten may be
// called from any thread; while the writer's thread runs they never wait for
// the disk, and WriteLog and WriteLogFmt take no lock at all (the queue takes
// a line with one atomic exchange). The files are touched by one thread at a
// time (the writer's thread, or a caller writing its own line). Start and
// StopWriterThread from one thread at a time. Destruction writes what is
// still queued, then closes the files.
#pragma once

#include <fmt/printf.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "common/LogFile.h"
#include "common/LogLine.h"
#include "common/OrderList.h"
#include "common/Trim.h"
#include "common/U_WriteLogQueue.h"
#include "common/WriteLogThread.h"
#include "platform/Mutex.h"

namespace kestrel {

class TZtWriteLog {
 public:
  // An empty `dir` means the host executable's directory + "Logs"; the
  // directory is created with its parents when missing. An empty `name`
  // means "WriteLog". The level starts as the ini's "LogLevel" or 0. The
  // writer's thread starts unless `writer_thread` is false.
  TZtWriteLog(const std::string& name, const std::string& dir, double max_file_size_mb,
              bool writer_thread = true);
  ~TZtWriteLog();
  TZtWriteLog(const TZtWriteLog&) = delete;
  TZtWriteLog& operator=(const TZtWriteLog&) = delete;

  // Reads section "WriteLog", `key` (default `def`) from
  // <host executable dir>/ZtServerInfo.ini, makes it the level and returns it.
  int ReadLogLevel(const std::string& key, int def);
  int Level() const { return level_.load(std::memory_order_relaxed); }

  // Queues `text` (trimmed) for the file of `category` (trimmed).
  // `mask_fields`: comma-separated field names whose values are masked.
  void WriteLog(const std::string& text, const std::string& category, int level = 0,
                const std::string& mask_fields = "");

  // printf-style (%d, %s) through fmt::sprintf; a format that does not match
  // its arguments queues "写日志时Format出错,StrFormat=[" + format + "]"
  // instead. The formatted text is not trimmed.
  template <class... Args>
  void WriteLogFmt(int level, const std::string& category, const std::string& mask_fields,
                   const std::string& format, const Args&... args) {
    if (level > Level()) return;
    std::string text;
    try {
      text = fmt::sprintf(format, args...);
    } catch (const std::exception&) {
      text = FormatFailedText(format);
    }
    Queue(Trim(category), std::move(text), level, mask_fields);
  }

  // Blocks until every line queued before the call is in its file or
  // dropped; false on timeout. For tests and benchmarks: it wakes the writer
  // instead of waiting for its next pass.
  bool WaitUntilWritten(std::uint32_t timeout_ms);

  // Writes what is queued, ends the writer's thread and waits for it; later
  // lines are written by their callers. Never under the loader lock.
  void StopWriterThread();
  // Lines go to the writer's thread again (started anew).
  void StartWriterThread();
  bool WriterThreadRuns() const { return thread_->Running(); }

  const std::string LogDir;  // ends with the path separator
  const std::string LogName;
  const double MaxFileSizeMB;

 private:
  friend class TWriteLogThread;
  struct PassState;

  static std::string FormatFailedText(const std::string& format);
  void Queue(std::string category, std::string text, int level, const std::string& mask_fields);

  // DrainUntilEmpty for the one thread that may write now; a line that this
  // thread queues while it drains is taken by the same drain.
  bool Drain(bool stopping);
  // Drain's caller only. Passes until the queue is empty; a pass that drops a
  // line ends the drain, except when `stopping` (then every line is tried).
  // True when there were lines.
  bool DrainUntilEmpty(bool stopping);
  // False when the queue was empty.
  bool DrainPass(PassState& state);
  void ProcessLog(TLogMessage& line);
  void WriteToFile(TLogMessage* line, PassState& state);
  // The note on the file's previous file, as the first line of the new one.
  void AppendNote(TLogFile& file);
  TLogFile& FileFor(const std::string& category, const std::string& today);
  TLogFile& FindOrOpenFile(const std::string& category, const std::string& today);
  void FlushFile(TLogFile& file, PassState& state);
  void Failed(TLogMessage* line, const std::string& error, PassState& state);
  // The listed file of `category`, or null.
  TLogFile* ListedFile(const std::string& category);
  // Queues the "WriteLog失败:" line unless one went less than a second ago.
  void ReportFailures();
  void Completed(TLogMessage* line);

  std::atomic<int> level_;
  TStrOrderList<TLogFile> LogFiles;  // writer thread only
  TLogQueue MsgQueue;

  // How often the writer has found the queue empty with no line in hand;
  // a waiter needs two more (the first may have looked before its lines
  // arrived). Counted by the writer alone, so callers share no counter.
  Mutex written_mutex_;
  CondVar written_cv_;
  std::uint64_t empty_passes_ GUARDED_BY(written_mutex_) = 0;

  // Who drains: the writer's thread, or while it is stopped each caller.
  Mutex drain_mutex_;
  std::atomic<std::thread::id> drainer_{};
  std::atomic<bool> by_caller_{false};

  // Drain's caller only: scratch reused between lines, and the file of the
  // last line's category (files stay listed until the writer is destroyed).
  std::deque<TLogMessage*> batch_;
  std::string key_;
  std::string last_category_;
  TLogFile* last_file_ = nullptr;
  LocalTimeCache line_clock_;
  LocalTimeCache today_clock_;
  // Drain's caller only: dropped lines not yet in a "WriteLog失败:" line.
  std::int64_t unreported_failures_ = 0;
  std::string last_failure_;
  bool reported_once_ = false;
  std::uint32_t last_report_tick_ = 0;

  std::unique_ptr<TWriteLogThread> thread_;  // started last, stopped first
};

}  // namespace kestrel
