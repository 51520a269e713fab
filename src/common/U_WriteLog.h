// TZtWriteLog: the task's own daily log files. Any thread hands it a line; the
// line is stamped with the time and the calling thread's id and queued; the
// writer's one background thread (TWriteLogThread) masks named fields, picks
// the file by the line's category (<LogDir><LogName>[_<category>]_<date>.log),
// rotates the file by date and by size, and appends
// "hhmmss.zzz[level][thread id]: text" CR LF. Texts are GBK.
//
// Each logging thread queues into a ring of its own (TLogRing, 256 KB), the
// line formatted straight into it, so a line costs no allocation. Every line
// takes the log's next running number as it is queued, and the writer merges
// the rings by that number: a file holds its lines in the order they were
// queued, across threads as within one. A line longer than a quarter of a
// ring goes on a queue of long lines on the heap (TLogQueue), numbered alike.
// The rings bound what the log holds: a thread whose ring is full wakes the
// writer and waits for room, at most half a second; a writer that makes no
// room in that time is stuck on its disk, and rather than stall the task the
// thread then counts the lines it cannot keep, without waiting again, until
// its ring has room: its next line is then "因日志缓冲区已满丢失N行日志" in the
// "WriteLogError" file. A ring that stays empty for ten seconds, and every
// empty ring when the writer's thread stops, goes back (its thread gets one
// again at its next line).
//
// A line is queued and written only when its level is at most the writer's
// level, read from ZtServerInfo.ini beside the host executable (section
// "WriteLog"). A line that fails to reach its file is tried again in the
// writer's next pass, before the lines queued since, up to 20 attempts in
// all; then it is dropped. A failed write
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
// the disk, only, briefly, for room in a full ring; WriteLog and WriteLogFmt
// take no lock but a thread's first line (which finds it a ring). The files
// are touched by one thread at a time (the writer's thread, or a caller
// writing its own line). Start and StopWriterThread from one thread at a
// time. Destruction writes what is still queued, then closes the files.
#pragma once

#include <fmt/printf.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/LogFile.h"
#include "common/LogLine.h"
#include "common/LogRing.h"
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
    QueueFormatted(level, TrimView(category), mask_fields, format, fmt::make_printf_args(args...));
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

  // The rings that hold their room now (for tests).
  std::size_t RingsHeld();

  const std::string LogDir;  // ends with the path separator
  const std::string LogName;
  const double MaxFileSizeMB;

 private:
  friend class TWriteLogThread;
  struct PassState;
  class LineInRing;
  struct Source;

  static constexpr std::string_view kErrorCategory = "WriteLogError";
  static std::string FormatFailedText(std::string_view format);
  // The id a line carries: the calling thread's, asked once.
  static std::uint32_t CallingThreadId();
  // The callers' side: a line into the calling thread's ring.
  void QueueText(int level, std::string_view category, std::string_view mask_fields,
                 std::string_view text);
  void QueueFormatted(int level, std::string_view category, std::string_view mask_fields,
                      std::string_view format, fmt::printf_args args);
  // The calling thread's ring, claimed.
  TLogRing& ClaimRing(std::uint32_t thread_id);
  TLogRing& FindOrGiveRing(std::uint32_t thread_id);
  // A place for `need` bytes, waiting for room as the header says; false
  // when the line cannot be kept (then counted).
  bool ReserveOrWait(TLogRing& ring, std::size_t need, TLogRing::Place& place);
  // The count of the ring's lost lines, as its first line once it has room.
  void ReportDropped(TLogRing& ring, std::uint32_t thread_id);
  void QueueLong(int level, std::string_view category, std::string_view mask_fields,
                 std::string text, std::uint32_t thread_id);
  // After a line: the writer woken when it should be, or, while it has no
  // thread, the line written. `filled`: the ring passed its wake-up mark.
  void AfterLine(bool filled);
  // Lines numbered that the writer has not seen through yet.
  bool HasUnwritten() const;

  // DrainUntilEmpty for the one thread that may write now; a line that this
  // thread queues while it drains is taken by the same drain.
  bool Drain(bool stopping);
  // Drain's caller only. Passes until the queue is empty; a pass that drops a
  // line ends the drain, except when `stopping` (then every line is tried).
  // True when there were lines.
  bool DrainUntilEmpty(bool stopping);
  // False when there was nothing to write.
  bool DrainPass(PassState& state);
  // The rings and the long lines as they are now, each at its first line.
  void GatherSources(PassState& state);
  // Writes the gathered lines in their numbers' order, up to a number that
  // is still being queued; true when there were any.
  bool WriteInOrder(PassState& state);
  // Gives the written lines' room back to their rings, waking their waiters.
  void ReleaseSources();
  // True once a missing number has been awaited for longer than a line can
  // take to queue (its thread ended halfway): the writer then goes past it.
  bool GapOutlasted();
  // Rings empty for a while (all that are empty with `all`) go back.
  void RetireRings(bool all);
  void WriteToFile(const TLogLineView& line, PassState& state);
  void WriteAgain(TFailedLogLine& line, PassState& state);
  // The file of `category` as it must be now: open, rotated, of today, its
  // note on its previous file written.
  TLogFile& CurrentFile(std::string_view category, PassState& state);
  // The note on the file's previous file, as the first line of the new one.
  void AppendNote(TLogFile& file);
  TLogFile& FileFor(std::string_view category, const std::string& today);
  TLogFile& FindOrOpenFile(std::string_view category, const std::string& today);
  void FlushFile(TLogFile& file, PassState& state);
  void Failed(const TLogLineView& line, const std::string& error, PassState& state);
  void Failed(TFailedLogLine line, const std::string& error, PassState& state);
  // The listed file of `category`, or null.
  TLogFile* ListedFile(std::string_view category);
  // Queues the "WriteLog失败:" line unless one went less than a second ago.
  void ReportFailures();

  std::atomic<int> level_;
  const std::uint64_t id_;           // this log among the process's logs
  TStrOrderList<TLogFile> LogFiles;  // writer thread only
  TLogQueue MsgQueue;                // the long lines

  // The next line's number; taken by every line as it is queued.
  alignas(64) std::atomic<std::uint64_t> numbered_{0};
  // The drain's next number, for the writer thread's look before it sleeps.
  alignas(64) std::atomic<std::uint64_t> written_{0};

  // Rings stay listed until the log is destroyed (a retired one waits for
  // its next thread), so that a thread's pointer to its ring stays valid.
  Mutex rings_mutex_;
  std::vector<std::unique_ptr<TLogRing>> rings_ GUARDED_BY(rings_mutex_);
  // A thread waiting for room in its ring waits here.
  Mutex room_mutex_;
  CondVar room_cv_;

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

  // Drain's caller only: the next number to write, the sources of a pass,
  // the long lines taken off their queue and not yet written, the lines to
  // try again, and the file of the last line's category (files stay listed
  // until the writer is destroyed).
  std::uint64_t next_seq_ = 0;
  bool in_gap_ = false;
  std::uint32_t gap_since_tick_ = 0;
  std::uint32_t retire_check_tick_ = 0;
  std::vector<Source> sources_;
  std::deque<TLogMessage*> long_lines_;
  std::deque<TFailedLogLine> retries_;
  std::deque<TFailedLogLine> retrying_;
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
