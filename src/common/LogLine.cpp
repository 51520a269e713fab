/*
 * Builds a log line's file text at the end of the caller's string. AppendLogLine lays out the
 * parts and gets the time from LocalTimeCache. There Convert redoes the local date and time only
 * when the second changes.
 */
#include "common/LogLine.h"

#include <charconv>

#include "platform/Clock.h"

namespace kestrel {
namespace {

template <class Int>
void AppendDecimal(std::string& out, Int value) {
  // Enough for any 64-bit integer, 20 characters at most with its sign; to_chars adds no
  // terminator.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, result.ptr);
}

}  // namespace

int LocalTimeCache::Convert(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const std::int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::int64_t second = ms / 1000;
  int millisecond = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so a time before 1970 moves to the second below: -1 ms becomes
  // second -1, millisecond 999.
  if (millisecond < 0) {
    millisecond += 1000;
    --second;
  }
  if (second != second_) {
    const platform::LocalTime local = platform::ToLocalTime(t);
    date_ = platform::FormatDate(local);
    hhmmss_ = platform::FormatTimeOfDay(local).substr(0, 6);
    second_ = second;
  }
  return millisecond;
}

const std::string& LocalTimeCache::Date(std::chrono::system_clock::time_point t) {
  Convert(t);
  return date_;
}

void LocalTimeCache::AppendTimeOfDay(std::string& out, std::chrono::system_clock::time_point t) {
  const int millisecond = Convert(t);
  out.append(hhmmss_);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + millisecond / 100));
  out.push_back(static_cast<char>('0' + millisecond / 10 % 10));
  out.push_back(static_cast<char>('0' + millisecond % 10));
}

void AppendLogLine(std::string& out, const TLogLineView& line, LocalTimeCache& clock) {
  clock.AppendTimeOfDay(out, line.time);
  out.push_back('[');
  AppendDecimal(out, line.level);
  out.append("][");
  AppendDecimal(out, line.thread_id);
  out.append("]: ");
  out.append(line.text);
  // TLogFile::Append counts back over these two bytes to find the text to mask, so nothing may
  // come between.
  out.append("\r\n");
}

}  // namespace kestrel
