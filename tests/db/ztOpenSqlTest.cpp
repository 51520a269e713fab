// Opening a query with the Oracle retry rule, and the business date.
#include "db/ztOpenSql.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/BusinessDate.h"
#include "db/DbError.h"
#include "db/OdbcCalls.h"
#include "platform/Gbk.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Long enough to be measured in the retry test, yet short enough that four failures cost only
// about 80 ms.
constexpr std::uint32_t kPauseMs = 20;
const BusinessDatePauses kShortPauses{kPauseMs, kPauseMs};

// Counts the attempts; can run something before a given attempt.
class CountingQuery : public DbQuery {
 public:
  using DbQuery::DbQuery;
  // ztOpenSql works through a DbQuery pointer, so this override sees its attempts. It counts
  // before opening, which means that failed attempts are included, and the hook receives numbers
  // starting at 1.
  void Open() override {
    ++opens;
    if (before_open) before_open(opens);
    DbQuery::Open();
  }
  void ReopenConnection() override {
    ++reopens;
    DbQuery::ReopenConnection();
  }
  int opens = 0;
  int reopens = 0;
  std::function<void(int)> before_open;
};

class ztOpenSqlTest : public test::DatabaseTest {};

TEST_P(ztOpenSqlTest, OracleErrorsAreTriedFourTimesOtherErrorsOnce) {
  struct Case {
    const char* what;
    std::string sql;
    int attempts;
  };
  // The missing table's name puts "ORA-" into the driver's message.
  const Case cases[] = {
      {"Oracle error", "select * from \"ORA-00942\"", 4},
      {"other error", "select * from no_such_table", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingQuery query(ConnectionString());
    // The steady clock, not the tick count: on Windows the tick count moves in
    // steps of up to 16 ms, so a pause of 20 ms could read as 16.
    const auto start = std::chrono::steady_clock::now();
    try {
      ztOpenSql(&query, c.sql, {}, kPauseMs);
      FAIL() << "the statement succeeded";
    } catch (const DbError& e) {
      EXPECT_THAT(e.what(), EndsWith("[SQL]" + c.sql));
      EXPECT_THAT(e.what(), HasSubstr(c.attempts > 1 ? "ORA-00942" : "no_such_table"));
    }
    EXPECT_EQ(query.opens, c.attempts);
    EXPECT_EQ(query.reopens, c.attempts - 1);
    // Every failure pauses, the last one too.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(c.attempts * kPauseMs));
  }
}

TEST_P(ztOpenSqlTest, ARetryOnAReopenedConnectionCanSucceed) {
  CountingQuery query(ConnectionString());
  // The table is created through the fixture's own connection just before the third attempt. The
  // first two fail for want of it, the third finds it, and the retries end there.
  query.before_open = [&](int attempt) {
    if (attempt == 3) db().Execute("create table \"ORA-00942\" (id integer)");
  };
  ztOpenSql(&query, "select count(*) as n from \"ORA-00942\"", {}, kPauseMs);
  EXPECT_EQ(query.opens, 3);
  EXPECT_EQ(query.FieldByName("n"), "0");
}

int g_refused_connects = 0;

// A connect that fails in the middle of the day: after an Oracle error the
// reopened connection is refused, so the next attempt reports the refusal and
// tries no more; once the database takes connections again the query
// connects afresh.
TEST_P(ztOpenSqlTest, AReconnectRefusedAfterAnOracleErrorEndsTheRetriesWithItsMessage) {
  CountingQuery query(ConnectionString());
  ztOpenSql(&query, "select 1 as n", {}, kPauseMs);
  ASSERT_TRUE(query.Connected());
  const std::string sql = "select * from \"ORA-00942\"";
  {
    OdbcCallsOverride restore;
    g_refused_connects = 0;
    query.before_open = [](int opens) {
      if (opens != 2) return;  // this statement's first attempt
      ActiveOdbcCalls().driver_connect = [](void*, const char16_t*, std::int16_t) {
        ++g_refused_connects;
        return kOdbcError;
      };
    };
    try {
      ztOpenSql(&query, sql, {}, kPauseMs);
      FAIL() << "the statement succeeded";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), "The database connection could not be opened[SQL]" + sql);
    }
    EXPECT_EQ(query.opens, 3);  // the first statement's, and two of this one
    EXPECT_EQ(query.reopens, 1);
    EXPECT_EQ(g_refused_connects, 2) << "the reopen, and the next attempt's connect";
    EXPECT_FALSE(query.Connected());
  }
  query.before_open = nullptr;
  ztOpenSql(&query, "select 2 as n", {}, kPauseMs);
  EXPECT_EQ(query.FieldByName("n"), "2");
}

TEST_P(ztOpenSqlTest, OpensWithBoundValuesAndRefusesNoQuery) {
  db().Execute("insert into tconvertset (l_serial_no, l_thread_count) values (3, 9)");
  DbQuery query(ConnectionString());
  ztOpenSql(&query, "select l_thread_count from tconvertset where l_serial_no = ?",
            {std::int64_t{3}}, kPauseMs);
  ASSERT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName("L_THREAD_COUNT"), "9");

  try {
    // A null query is refused with a message of its own before anything is opened.
    ztOpenSql(nullptr, "select 1", {}, kPauseMs);
    FAIL();
  } catch (const DbError& e) {
    EXPECT_EQ(e.what(), GBK("在调用函数ztOpenSql时，发现TAdoQury未初始化!"));
  }
}

class BusinessDateTest : public test::DatabaseTest {
 protected:
  TResourceManager& Manager() {
    // Created on first use and then kept, so that repeated calls within one test meet the same
    // pooled query.
    if (!manager_) {
      manager_ = std::make_unique<TResourceManager>([this] { return ConnectionString(); });
    }
    return *manager_;
  }
  // The old rows are deleted first, so the table holds exactly the one date given.
  void SetDate(const std::string& text) {
    db().Execute("delete from tsysteminfo");
    db().Execute("insert into tsysteminfo (vc_init_date) values (?)", {text});
  }

 private:
  std::unique_ptr<TResourceManager> manager_;
};

// ztGetDateTime hands the stored text on as it is; only GetBusinessDate insists on a number. That
// is why the date with hyphens passes the first and fails in the second.
TEST_P(BusinessDateTest, EightDigitsAreTheDateOtherTextRaises) {
  SetDate("20261222");
  EXPECT_EQ(ztGetDateTime(Manager(), kShortPauses), "20261222");
  EXPECT_EQ(GetBusinessDate(Manager(), kShortPauses), 20261222);

  SetDate("2026-12-22");
  EXPECT_EQ(ztGetDateTime(Manager(), kShortPauses), "2026-12-22");
  try {
    GetBusinessDate(Manager(), kShortPauses);
    FAIL() << "a date with separators became a number";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()), "'2026-12-22' is not a valid integer value");
  }
}

// An empty result and a failing statement are told apart by their messages. SetDate is
// deliberately not called at the start, so the first query runs well but finds no row.
TEST_P(BusinessDateTest, NoRowAndAFailingQueryRaiseTheirMessages) {
  try {
    ztGetDateTime(Manager(), kShortPauses);
    FAIL() << "a date without a row";
  } catch (const DbError& e) {
    EXPECT_EQ(e.what(), GBK("调用ztGetDateTime时获取系统初始化时间失败！"));
  }

  // The date is read through this view, so dropping it makes the statement itself fail. Once it is
  // back, the same manager must deliver a date again.
  db().Execute("drop view dual");
  try {
    ztGetDateTime(Manager(), kShortPauses);
    FAIL() << "a date without the view";
  } catch (const DbError& e) {
    EXPECT_THAT(e.what(), StartsWith(GBK("调用ztGetDateTime时出错！")));
    EXPECT_THAT(e.what(), EndsWith("[SQL]select sf_init_date from dual"));
  }

  // The pooled query still works afterwards.
  db().Execute("create view dual as select vc_init_date as sf_init_date from tsysteminfo");
  SetDate("20270104");
  EXPECT_EQ(GetBusinessDate(Manager(), kShortPauses), 20270104);
}

TEST_P(BusinessDateTest, ThreadsShareThePooledQueryInTurn) {
  SetDate("20261222");
  // Fetched before the threads start, because Manager() creates the object on first use without a
  // lock.
  TResourceManager& manager = Manager();
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (GetBusinessDate(manager, kShortPauses) == 20261222) ++right;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads with ten calls each make 40. A lower number would mean that some call read a
  // wrong date while another was using the shared query.
  EXPECT_EQ(right.load(), 40);
}

// Supplies the databases as parameters; without these two lines the TEST_P bodies above would not
// run.
KESTREL_INSTANTIATE_DATABASE_TEST(ztOpenSqlTest);
KESTREL_INSTANTIATE_DATABASE_TEST(BusinessDateTest);

}  // namespace
}  // namespace kestrel
