// One log line and the text it becomes in the file:
// "hhmmss.zzz[level][thread id]: text" CR LF, stamped with the moment the
// line was queued.
//
// Thread safety: a TLogMessage belongs to one thread at a time (the caller
// until it is queued, then the log writer's thread). A LocalTimeCache belongs
// to one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

// A line as the writer reads it; the views point into the ring of the
// thread that logged it (LogRing.h) or into a TLogMessage.
struct TLogLineView {
  std::uint64_t seq = 0;         // the log's running number of the line
  std::string_view category;     // trimmed; empty selects the writer's main file
  std::string_view mask_fields;  // comma-separated, empty for none
  std::string_view text;
  int level = 0;
  std::uint32_t thread_id = 0;                 // of the queuing thread
  std::chrono::system_clock::time_point time;  // when the line was queued
};

// The link by which a queued line points to the next one (U_WriteLogQueue.h).
struct TLogQueueLink {
  std::atomic<TLogQueueLink*> queue_next{nullptr};
};

// A line too long for its thread's ring, queued on the heap instead.
struct TLogMessage : TLogQueueLink {
  std::uint64_t Seq = 0;
  std::string Category;
  std::string Text;
  int Level = 0;
  std::chrono::system_clock::time_point Time;
  std::uint32_t ThreadId = 0;
  std::string MaskFields;

  TLogLineView View() const { return {Seq, Category, MaskFields, Text, Level, ThreadId, Time}; }
};

// Local date and time of day of a time point, converted once per second
// (the writer stamps many lines of the same second).
class LocalTimeCache {
 public:
  // "YYYY-MM-DD".
  const std::string& Date(std::chrono::system_clock::time_point t);
  // Appends "hhmmss.zzz".
  void AppendTimeOfDay(std::string& out, std::chrono::system_clock::time_point t);

 private:
  // Returns the millisecond within the second.
  int Convert(std::chrono::system_clock::time_point t);

  std::int64_t second_ = INT64_MIN;
  std::string date_;
  std::string hhmmss_;
};

// Appends the file text of `line` to `out`.
void AppendLogLine(std::string& out, const TLogLineView& line, LocalTimeCache& clock);

}  // namespace kestrel
