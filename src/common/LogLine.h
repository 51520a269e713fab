// One queued log line and the text it becomes in the file:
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

namespace kestrel {

// The link by which a queued line points to the next one (U_WriteLogQueue.h).
struct TLogQueueLink {
  std::atomic<TLogQueueLink*> queue_next{nullptr};
};

struct TLogMessage : TLogQueueLink {
  std::string Category;  // trimmed; empty selects the writer's main file
  std::string Text;
  int Level = 0;
  std::chrono::system_clock::time_point Time;  // when the line was queued
  int RetryCount = 0;                          // failed write attempts
  std::uint32_t ThreadId = 0;                  // of the queuing thread
  std::string MaskFields;                      // comma-separated, empty for none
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
void AppendLogLine(std::string& out, const TLogMessage& line, LocalTimeCache& clock);

}  // namespace kestrel
