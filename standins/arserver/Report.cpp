/*
 * Writes the results of a run to a stream. PrintSummary lists the requests that went wrong, then a
 * table by function number with a total row, then the verdict it also returns; PrintLoadFigures
 * gives rates and latencies for the whole run. FunctionRow holds the tallies behind a table line,
 * and each outcome is added to its function's row and to the total. Latencies come from answered
 * requests only.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/Gbk.h"

namespace arserver {
namespace {

struct FunctionRow {
  std::size_t sent = 0;
  std::size_t answered = 0;
  std::size_t ok = 0;
  std::size_t wrong = 0;
  std::size_t missing = 0;
  std::size_t error_answers = 0;
  std::vector<double> latencies;

  // Each outcome lands in exactly one of ok, missing and wrong, so these sum to the number of
  // outcomes. The other counts overlap them. Serial 0 stands for a request that was not sent.
  void Add(const Outcome& o) {
    if (o.serial != 0) ++sent;
    if (o.answered) {
      ++answered;
      latencies.push_back(o.latency_ms);
    }
    if (o.error_answer) ++error_answers;
    if (o.Ok()) {
      ++ok;
    } else if (o.serial != 0 && o.request.expect.answer && !o.answered) {
      ++missing;
    } else {
      // Takes the rest of the failures: requests never sent, answers that differ and answers where
      // none was expected.
      ++wrong;
    }
  }
};

std::string Line(const char* format, const std::string& name, const FunctionRow& r) {
  char buf[160];
  // The format must take one string, six size_t and two doubles in this order, which is also the
  // order of the headings in kHead.
  std::snprintf(buf, sizeof buf, format, name.c_str(), r.sent, r.answered, r.error_answers, r.ok,
                r.wrong, r.missing, Percentile(r.latencies, 0.5), Percentile(r.latencies, 0.95));
  return buf;
}

std::string Ms(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace

// Nearest-rank percentile, always one of the measured values, or 0 when there are none. For ten
// values, p 0.5 gives rank 5 and index 4; p 0.95 gives 9.5, rounded up to rank 10, the largest.
// The copy is sorted, so the caller's order stays.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p * static_cast<double>(values.size()));
  // Rank 0, as p = 0 gives, would wrap around when 1 is subtracted from the unsigned value.
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

bool PrintSummary(std::ostream& out, const std::vector<Outcome>& outcomes,
                  const std::vector<std::string>& errors, std::size_t max_listed) {
  std::size_t listed = 0;
  std::size_t unlisted = 0;
  for (const Outcome& o : outcomes) {
    if (o.Ok()) continue;
    // Failures past the limit are only counted; a limit of 0 lists none.
    if (listed == max_listed) {
      ++unlisted;
      continue;
    }
    ++listed;
    out << "line " << o.request.line << ": request " << o.request.function << " sender "
        << o.request.sender_id << ":";
    // The problem texts carry GBK values from the answer, while the report is UTF-8.
    for (const std::string& p : o.problems) out << " " << kestrel::platform::GbkToUtf8(p) << ";";
    out << "\n";
  }
  if (unlisted > 0) out << "... and " << unlisted << " more requests not as expected\n";
  for (const std::string& e : errors) out << "error: " << e << "\n";

  std::map<std::int32_t, FunctionRow> rows;
  FunctionRow total;
  for (const Outcome& o : outcomes) {
    rows[o.request.function].Add(o);
    total.Add(o);
  }
  const char* kHead = "%-9s %8s %8s %8s %8s %8s %8s %10s %10s\n";
  // The widths must equal those in kHead, or the columns no longer line up.
  const char* kRow = "%-9s %8zu %8zu %8zu %8zu %8zu %8zu %10.2f %10.2f\n";
  char head[160];
  std::snprintf(head, sizeof head, kHead, "function", "requests", "answers", "errors", "ok",
                "wrong", "missing", "median ms", "p95 ms");
  out << head;
  for (const auto& [function, row] : rows) out << Line(kRow, std::to_string(function), row);
  out << Line(kRow, "total", total);
  out << "other errors: " << errors.size() << "\n";
  // A run with no outcomes and no errors passes, since 0 equals 0.
  const bool passed = total.ok == outcomes.size() && errors.empty();
  out << (passed ? "result: PASS" : "result: FAIL") << "\n";
  return passed;
}

void PrintLoadFigures(std::ostream& out, const std::vector<Outcome>& outcomes,
                      Clock::time_point first_sent, Clock::time_point last_sent) {
  std::vector<double> latencies;
  std::size_t sent = 0;
  // If nothing was answered this stays at first_sent, so the run time is 0 and the throughput
  // prints as "-".
  Clock::time_point last_answer = first_sent;
  for (const Outcome& o : outcomes) {
    if (o.serial != 0) ++sent;
    if (!o.answered) continue;
    latencies.push_back(o.latency_ms);
    // The arrival time is rebuilt from sending time and latency. The maximum is needed because a
    // later request may be answered earlier.
    const auto at = o.sent_at + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double, std::milli>(o.latency_ms));
    last_answer = std::max(last_answer, at);
  }
  // A single request makes this 0, and the rate prints as "-" instead of dividing by zero.
  const double send_s = std::chrono::duration<double>(last_sent - first_sent).count();
  const double run_s = std::chrono::duration<double>(last_answer - first_sent).count();
  out << "load: " << sent << " requests sent in " << Ms(send_s) << " s ("
      << (send_s > 0 ? Ms(static_cast<double>(sent) / send_s) : std::string("-"))
      << " requests/s offered), " << latencies.size() << " answered in " << Ms(run_s) << " s\n";
  out << "throughput: "
      << (run_s > 0 ? Ms(static_cast<double>(latencies.size()) / run_s) : std::string("-"))
      << " answers/s\n";
  out << "latency ms: p50 " << Ms(Percentile(latencies, 0.5)) << "  p90 "
      << Ms(Percentile(latencies, 0.9)) << "  p95 " << Ms(Percentile(latencies, 0.95)) << "  p99 "
      << Ms(Percentile(latencies, 0.99)) << "  max " << Ms(Percentile(latencies, 1.0)) << "\n";
}

}  // namespace arserver
