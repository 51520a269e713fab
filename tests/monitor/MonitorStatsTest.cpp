// The monitor's statistics: the kinds of AddStat, the per-second counters,
// folding events into branch rows, the grid walk and failures while folding.
#include "monitor/MonitorStats.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Gbk.h"

namespace kestrel {
namespace {

// Feeds TMonitorStats through AddStat and compares what comes out on its two paths. TakeSecond
// hands over the counters of the running second and starts them again from 0, while
// ProcessStatEvents folds the queued events into branch rows that RefreshGrid then walks. The
// tests read the rows as plain Row values, which can be compared as a whole vector. Rows stay
// behind a report until a fold has run, so Fold comes before Grid wherever new reports are
// expected.
struct Row {
  int index;
  std::string branch;
  int requests, processed, answers, errors;
  bool operator==(const Row&) const = default;
};

// GoogleTest prints a Row with this when a comparison fails. The branch is converted from GBK so
// that the message is readable in UTF-8 output.
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.index << ":" << platform::GbkToUtf8(r.branch) << " " << r.requests << "/"
             << r.processed << "/" << r.answers << "/" << r.errors;
}

// Collects the rows in the order RefreshGrid passes them, the total included, and marks each as
// shown.
std::vector<Row> Grid(TMonitorStats& stats) {
  std::vector<Row> rows;
  stats.RefreshGrid([&](int i, TReqStateData& row) {
    rows.push_back({i, row.branch, row.requests, row.processed, row.answers, row.errors});
    row.shown = true;
  });
  return rows;
}

void Fold(TMonitorStats& stats) { stats.ProcessStatEvents(nullptr); }

TEST(MonitorStats, KindsFeedTheSecondCountersAndTheQueue) {
  TMonitorStats stats;
  // The second argument picks the column (0 requests, 1 processed, 2 answers, 3 errors) and the
  // third is the amount. With 4 as the last argument the amount is a queue length, which replaces
  // the earlier one: 17 and then 12 gives 12.
  stats.AddStat("9", 0, 1, 0);  // request received
  stats.AddStat("", 0, 17, 4);  // request queue length
  stats.AddStat("", 0, 12, 4);  // the last report of the second counts
  stats.AddStat("9", 1, 1, 2);  // request record written
  stats.AddStat("", 2, 5, 5);   // answer queue length
  stats.AddStat("9", 2, 1, 3);  // answer sent
  stats.AddStat("9", 3, 1, 0);  // error answer sent
  EXPECT_EQ(stats.QueuedEvents(), 4) << "queue lengths are not queued";

  const TSecondCounts first = stats.TakeSecond();
  EXPECT_EQ(first.requests_sent, 1);
  EXPECT_EQ(first.answers_sent, 1) << "the error answer does not count as sent";
  EXPECT_EQ(first.unprocessed_requests, 12);
  EXPECT_EQ(first.unprocessed_answers, 5);

  // A second without any report plots 0 everywhere, the queue lengths included.
  const TSecondCounts second = stats.TakeSecond();
  EXPECT_EQ(second.requests_sent, 0);
  EXPECT_EQ(second.answers_sent, 0);
  EXPECT_EQ(second.unprocessed_requests, 0);
  EXPECT_EQ(second.unprocessed_answers, 0);

  Fold(stats);
  EXPECT_EQ(stats.QueuedEvents(), 0);
  // The queue lengths leave no trace here, and their empty branch makes no row.
  const std::vector<Row> expected = {{0, "9", 1, 1, 1, 1}, {1, GBK("合计"), 1, 1, 1, 1}};
  EXPECT_EQ(Grid(stats), expected);
}

TEST(MonitorStats, RowsInTextOrderOfTheirBranchesThenTheTotal) {
  TMonitorStats stats;
  EXPECT_TRUE(Grid(stats).empty()) << "no total row before the first event";
  stats.AddStat("9", 0, 1, 0);
  stats.AddStat("10", 0, 2, 0);
  stats.AddStat("9", 3, 1, 0);
  stats.AddStat("10", 7, 50, 0);  // no such column: the row exists, nothing is added
  stats.AddStat("10", 1, 2, 2);
  Fold(stats);
  // Branches sort as text, so "10" stands before "9". The 50 sent to column 7 appears nowhere, not
  // even in the total.
  const std::vector<Row> expected = {
      {0, "10", 2, 2, 0, 0}, {1, "9", 1, 0, 0, 1}, {2, GBK("合计"), 3, 2, 0, 1}};
  EXPECT_EQ(Grid(stats), expected);
  // Refreshing again sums afresh.
  EXPECT_EQ(Grid(stats), expected);
}

TEST(MonitorStats, ReportsFromManyThreadsAllArrive) {
  TMonitorStats stats;
  constexpr int kThreads = 6;
  constexpr int kEach = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&stats, t] {
      // Threads 0, 2 and 4 report for "10" and threads 1, 3 and 5 for "9", so both branches get
      // the same load.
      const std::string branch = std::to_string(t % 2 == 0 ? 10 : 9);
      for (int i = 0; i < kEach; ++i) {
        stats.AddStat(branch, 0, 1, 0);
        stats.AddStat(branch, 1, 1, 2);
        stats.AddStat("", 0, i, 4);
        // One answer in four is an error: 500 of the 2000 from each thread.
        if (i % 4 == 0) {
          stats.AddStat(branch, 3, 1, 0);
        } else {
          stats.AddStat(branch, 2, 1, 3);
        }
      }
    });
  }
  // The window thread folds while the workers report.
  TSecondCounts sum;
  std::vector<Row> rows;
  for (int pass = 0; pass < 50; ++pass) {
    Fold(stats);
    // Taking the second clears it, so the sum over all passes must neither lose a report nor count
    // one twice, even when it arrives between two calls.
    const TSecondCounts s = stats.TakeSecond();
    sum.requests_sent += s.requests_sent;
    sum.answers_sent += s.answers_sent;
    rows = Grid(stats);
  }
  for (std::thread& w : workers) w.join();
  // Reports made after the last pass are still queued or counted; with the workers joined, this
  // fold and the next TakeSecond pick up the remainder.
  Fold(stats);
  const TSecondCounts s = stats.TakeSecond();
  sum.requests_sent += s.requests_sent;
  sum.answers_sent += s.answers_sent;

  EXPECT_EQ(sum.requests_sent, kThreads * kEach);
  EXPECT_EQ(sum.answers_sent, kThreads * kEach * 3 / 4);
  // 6 / 2 * 2000 = 6000 requests for a branch, which gives 4500 answers and 1500 errors.
  const int half = kThreads / 2 * kEach;
  const std::vector<Row> expected = {
      {0, "10", half, half, half * 3 / 4, half / 4},
      {1, "9", half, half, half * 3 / 4, half / 4},
      {2, GBK("合计"), 2 * half, 2 * half, 2 * half * 3 / 4, 2 * half / 4}};
  EXPECT_EQ(Grid(stats), expected);
}

TEST(MonitorStats, AFailureWhileFoldingLosesThatEventAndReportsItsStepOnce) {
  struct Case {
    int failing_event;  // 1-based: the event whose folding fails
    std::string step;
  };
  // The step in the message depends on where folding stopped: "0" when the first event fails, "8"
  // when one event has already been folded.
  for (const Case& c : {Case{1, "0"}, Case{2, "8"}}) {
    SCOPED_TRACE(c.failing_event);
    TMonitorStats stats;
    std::vector<std::pair<int, std::string>> host_log;
    stats.SetHostLogSink(
        [&](int level, const std::string& text) { host_log.emplace_back(level, text); });
    for (int i = 0; i < 4; ++i) stats.AddStat("7", 0, 1, 0);
    int seen = 0;
    // The callback runs once per event, and its exception ends this run without leaving
    // ProcessStatEvents. Of 4 events, 3 stay queued when the first fails and 2 when the second
    // does.
    stats.ProcessStatEvents([&] {
      if (++seen == c.failing_event) throw std::runtime_error("disk full");
    });
    ASSERT_EQ(host_log.size(), 1u);
    EXPECT_EQ(host_log[0].first, 6);
    EXPECT_EQ(host_log[0].second, GBK("数据统计时出错:[") + c.step + "]disk full");
    EXPECT_EQ(stats.QueuedEvents(), 4 - c.failing_event) << "the rest waits for the next tick";
    Fold(stats);
    ASSERT_FALSE(Grid(stats).empty());
    // Three in both cases: the failing event is gone, and those folded before it or after it are
    // counted.
    EXPECT_EQ(Grid(stats)[0].requests, 3);
    EXPECT_EQ(host_log.size(), 1u);
  }
}

TEST(MonitorStats, AFailingGridIsShownAgainOnTheNextRefresh) {
  TMonitorStats stats;
  stats.AddStat("1", 0, 1, 0);
  stats.AddStat("2", 0, 1, 0);
  Fold(stats);
  int calls = 0;
  stats.RefreshGrid([&](int, TReqStateData&) {
    ++calls;
    throw std::runtime_error("grid");
  });
  // The exception stops the walk at the first of three rows and does not leave RefreshGrid.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Grid(stats).size(), 3u);
  // Events left queued at destruction are released with the statistics.
  stats.AddStat("3", 0, 1, 0);
}

}  // namespace
}  // namespace kestrel
