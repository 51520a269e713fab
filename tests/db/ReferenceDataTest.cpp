// The thread-count check and the price-type conversions on a real database.
#include "db/ReferenceData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/DbError.h"
#include "platform/Gbk.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

class ReferenceDataTest : public test::DatabaseTest {
 protected:
  std::string ThreadCount() {
    return db().Scalar("select l_thread_count from tconvertset where l_serial_no = 1");
  }
  // A connection string that has to fail on either database. For SQLite the directory must be
  // missing and not just the file, because SQLite creates a missing database file.
  std::string UnreachableConnectionString() {
    return OnPostgres()
               ? "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x;Uid=x;Pwd=x;"
               : "Driver=SQLite3;Database=/nonexistent/directory/kestrel.db;";
  }
};

TEST_P(ReferenceDataTest, ThreadCountBelowSixOrMissingIsSetToSixAndFailsOnce) {
  struct Case {
    const char* what;
    const char* stored;  // nullptr: no row for the task
    // Either 0 or 1, since a failing check also repairs the row and the checks after it pass.
    int failing_checks;  // of three in a row
    const char* after;
    // The default serves the cases where a row exists; the missing row overrides it with its own
    // message.
    const char* message = "任务线数小于6个,已自动更新任务线程数为6个，请重新启动任务!";
  };
  const Case cases[] = {
      {"six passes", "6", 0, "6"},
      {"more passes", "8", 0, "8"},
      {"five becomes six", "5", 1, "6"},
      {"no count becomes six", "null", 1, "6"},
      {"a missing row is added with six", nullptr, 1, "6",
       "任务线程数记录不存在,已自动添加任务线程数为6个，请重新启动任务!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db().Execute("delete from tconvertset");
    // The other task's count is below six on purpose: an update that forgot to select by task
    // would change it and show up at the end of the loop.
    db().Execute("insert into tconvertset (l_serial_no, l_thread_count) values (2, 1)");
    if (c.stored != nullptr) {
      // The stored text is pasted into the SQL, so "null" becomes a real null and not a string.
      db().Execute(
          std::string("insert into tconvertset (l_serial_no, l_thread_count) values (1, ") +
          c.stored + ")");
    }
    int failures = 0;
    // With 5 stored, the first check writes 6 and raises, and the second and third find 6 and
    // pass, which makes one failure.
    for (int i = 0; i < 3; ++i) {
      try {
        CheckThreadCount(ConnectionString(), 1);
      } catch (const DbError& e) {
        ++failures;
        // The message must reach the host in GBK, so the UTF-8 literal is converted before
        // comparing.
        EXPECT_EQ(e.what(), platform::Utf8ToGbk(c.message));
      }
    }
    EXPECT_EQ(failures, c.failing_checks);
    EXPECT_EQ(ThreadCount(), c.after);
    // Another task's row is left alone.
    EXPECT_EQ(db().Scalar("select l_thread_count from tconvertset where l_serial_no = 2"), "1");
  }
}

TEST_P(ReferenceDataTest, ThreadCheckPassesDatabaseErrorsOn) {
  EXPECT_THROW(CheckThreadCount(UnreachableConnectionString(), 1), DbError);
}

TEST_P(ReferenceDataTest, PriceTypesKeepTheFirstRowOfAKeyAndSkipRowsWithoutBackEndType) {
  db().Execute("insert into tentrustdirectiondetail values ('1', '0', '0')");
  db().Execute("insert into tentrustdirectiondetail values ('1', 'U', 'a')");
  db().Execute("insert into tentrustdirectiondetail values ('1', 'V', 'a')");  // same key
  db().Execute("insert into tentrustdirectiondetail values ('1', '0', '0')");  // same row
  db().Execute("insert into tentrustdirectiondetail values ('2', 'Q', null)");
  db().Execute("insert into tentrustdirectiondetail values ('2', null, 'b')");

  const std::vector<TPriceType> read = ReadPriceTypes(ConnectionString());
  // Of the six rows, the repeated ('1', '0', '0') counts once and the row with a null in the last
  // column is left out, which leaves four.
  EXPECT_EQ(read.size(), 4u);  // distinct rows with a back-end type

  TStrOrderList<TPriceType> list;
  LoadPriceTypes(list, ConnectionString());
  // The U and V rows share the key 1_a, so four rows make the three keys 1_0, 1_a and 2_b.
  ASSERT_EQ(list.Count(), 3);
  TStrOrderList<TPriceType>::Node* node = nullptr;
  ASSERT_TRUE(list.Find("1_a", node));
  // Whichever of the two the database gave first.
  const auto first_a = std::find_if(
      read.begin(), read.end(), [](const TPriceType& p) { return p.c_branch_price_type == "a"; });
  // Either U or V is right, so the expectation is taken from the rows read above. This needs both
  // reads to return the rows in the same order.
  EXPECT_EQ(node->data->c_price_type, first_a->c_price_type);
  ASSERT_TRUE(list.Find("2_b", node));
  // A null in the middle column does not drop the row; it reads as empty text.
  EXPECT_EQ(node->data->c_price_type, "");
  ASSERT_TRUE(list.Find("1_0", node));
  EXPECT_EQ(node->data->c_market_no, "1");
  // The key that the row without a back-end type would have had.
  EXPECT_FALSE(list.Find("2_", node));
}

TEST_P(ReferenceDataTest, PriceTypesFromAFailingDatabaseAreNoneAndNoError) {
  TStrOrderList<TPriceType> list;
  // Unlike the thread check, loading swallows the database error and leaves the list empty.
  EXPECT_NO_THROW(LoadPriceTypes(list, UnreachableConnectionString()));
  EXPECT_EQ(list.Count(), 0);

  // The second way to fail: the connection opens, but the query finds no table.
  db().Execute("drop table tentrustdirectiondetail");
  EXPECT_NO_THROW(LoadPriceTypes(list, ConnectionString()));
  EXPECT_EQ(list.Count(), 0);
}

KESTREL_INSTANTIATE_DATABASE_TEST(ReferenceDataTest);

}  // namespace
}  // namespace kestrel
