// The ODBC layer on a real driver: text round trips, results, affected rows
// and error messages.
#include "db/Odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/OdbcCalls.h"
#include "platform/Gbk.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Whole pieces are joined, so a two-byte GBK character is never cut. Zero times gives an empty
// string.
std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// 30 characters; every one of them has a GBK code.
const std::string kChinese =
    platform::Utf8ToGbk("鹰隼监控窗口任务线程数价格类型转换信息已自动更新请重新启动的");

// Two lower-case digits for each byte, the form PostgreSQL's encode gives, so the two can be
// compared as text. The byte 0xB2 becomes "b2": 11 picks b and 2 picks 2. The loop variable must
// be unsigned, since a negative char would index outside the digits.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Gives each test a table scratch with a number and a text column. The column is wide enough for
// the longest value used here, which has 7200 characters.
class OdbcTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    db().Execute("create table scratch (id integer, v varchar(20000))");
  }
};

TEST_P(OdbcTest, GbkTextReadsBackByteIdenticalAndIsStoredAsUnicode) {
  struct Case {
    const char* what;
    std::string value;
    // Characters, not bytes: 600 bytes of Chinese are 300 characters. The mixed text has 30 + 6
    // characters in 60 + 6 bytes, and 200 times that is 7200 characters in 13200 bytes.
    std::size_t characters;
  };
  const Case cases[] = {
      {"600 bytes of Chinese", Repeat(kChinese, 10), 300},
      // Longer than one SQLGetData piece, with characters of one and two bytes.
      {"mixed text over several pieces", Repeat(kChinese + "abc'd;", 200), 7200},
      {"empty", "", 0},
  };
  // Checks what the table rests on: 10 times 30 characters of two bytes each.
  ASSERT_EQ(Repeat(kChinese, 10).size(), 600u);
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    // The value is bound and not written into the SQL, so the quote and the semicolon in the mixed
    // text need no escaping.
    db().Execute("insert into scratch (id, v) values (?, ?)", {std::int64_t{id}, c.value});
    const auto rows = db().Rows("select v from scratch where id = ?", {std::int64_t{id}});
    ASSERT_EQ(rows.size(), 1u);
    // This holds for the empty text too, which must come back as a value and not as null. ASSERT,
    // because the next line dereferences it.
    ASSERT_TRUE(rows[0][0].has_value());
    EXPECT_EQ(*rows[0][0], c.value);
    if (OnPostgres() && !c.value.empty()) {
      // The server holds the characters themselves, not GBK bytes in disguise.
      EXPECT_EQ(db().Scalar("select length(v) from scratch where id = ?", {std::int64_t{id}}),
                std::to_string(c.characters));
      // The server turns its own characters back into GBK here, which checks the stored text
      // without relying on this layer's conversion.
      EXPECT_EQ(db().Psql("select encode(convert_to(v, 'GBK'), 'hex') from scratch where id = " +
                          std::to_string(id)),
                Hex(c.value));
    }
  }
}

TEST_P(OdbcTest, NullIsNoValueAndNamesMatchInAnyLetterCase) {
  db().Execute("insert into scratch (id, v) values (1, null)");
  OdbcConnection connection;
  connection.Open(ConnectionString());
  OdbcStatement statement(connection);
  // PostgreSQL folds the unquoted alias to lower case, so ROW_ID can be found only when letter
  // case is ignored.
  statement.Prepare("select id as Row_Id, v from scratch");
  statement.Execute();
  EXPECT_EQ(statement.ColumnIndex("ROW_ID"), 0);
  EXPECT_EQ(statement.ColumnIndex("V"), 1);
  EXPECT_EQ(statement.ColumnIndex("missing"), -1);
  ASSERT_TRUE(statement.Fetch());
  EXPECT_EQ(statement.Value(0), std::optional<std::string>("1"));
  EXPECT_EQ(statement.Value(1), std::nullopt);
  EXPECT_FALSE(statement.Fetch());
}

TEST_P(OdbcTest, AffectedRowsCountsWhatChanged) {
  db().Execute("insert into scratch (id, v) values (1, 'a')");
  db().Execute("insert into scratch (id, v) values (2, 'a')");
  EXPECT_EQ(
      db().Execute("update scratch set v = ? where v = ?", {std::string("b"), std::string("a")}),
      2);
  // The first update turned both rows into 'b', so nothing matches now. Zero rows is a result and
  // not an error.
  EXPECT_EQ(
      db().Execute("update scratch set v = ? where v = ?", {std::string("c"), std::string("a")}),
      0);
}

TEST_P(OdbcTest, FailureCarriesTheDriverTextButNoBoundValue) {
  db().Execute("create table scratch_key (v varchar(40) primary key)");
  const std::string secret = "TopSecretValue42";
  db().Execute("insert into scratch_key (v) values (?)", {secret});
  try {
    db().Execute("insert into scratch_key (v) values (?)", {secret});
    FAIL() << "a second equal key was accepted";
  } catch (const DbError& e) {
    EXPECT_THAT(e.what(), HasSubstr("scratch_key"));
    // PostgreSQL's detail for a duplicate key quotes the key's value, so the driver's text cannot
    // simply be assumed free of it.
    EXPECT_THAT(e.what(), Not(HasSubstr(secret)));
  }
}

// An execute the driver refuses without a diagnostic record is named by the
// call; the prepared statement runs once the driver takes it again.
TEST_P(OdbcTest, AnExecuteRefusedWithoutDiagnosticsIsNamedAndCanBeRunAgain) {
  OdbcConnection connection;
  connection.Open(ConnectionString());
  OdbcStatement statement(connection);
  statement.Prepare("insert into scratch (id, v) values (?, ?)");
  statement.Bind({std::int64_t{7}, std::string("seven")});
  {
    // The inner block limits the override: the real call is back when restore goes out of scope,
    // before the second Execute.
    OdbcCallsOverride restore;
    ActiveOdbcCalls().execute = [](void*) { return kOdbcError; };
    try {
      statement.Execute();
      FAIL() << "a refused execute passed";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), "SQLExecute failed");
    }
  }
  // Neither Prepare nor Bind is repeated, so the statement and its bound values must survive the
  // refused call.
  statement.Execute();
  EXPECT_EQ(statement.AffectedRows(), 1);
}

TEST_P(OdbcTest, QueryKeepsRowsAndReadsFieldsByName) {
  db().Execute("insert into scratch (id, v) values (1, 'one')");
  db().Execute("insert into scratch (id, v) values (2, null)");
  DbQuery query(ConnectionString());
  query.SetSql("select id, v from scratch order by id");
  query.Open();
  ASSERT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName("V"), "one");
  query.Next();
  EXPECT_EQ(query.FieldByName("id"), "2");
  EXPECT_TRUE(query.IsNull("v"));
  // A null reads as empty text, so only IsNull tells it from a stored empty string.
  EXPECT_EQ(query.FieldByName("v"), "");
  // An unknown name raises here, whereas the statement's ColumnIndex answers -1.
  EXPECT_THROW(query.FieldByName("nosuch"), DbError);
  query.Next();
  EXPECT_TRUE(query.Eof());

  // The same query object takes a new statement after its rows were read to the end.
  query.SetSql("delete from scratch where id = ?", {std::int64_t{1}});
  EXPECT_EQ(query.ExecSql(), 1);
}

// TEST_P bodies run only through an instantiation.
KESTREL_INSTANTIATE_DATABASE_TEST(OdbcTest);

}  // namespace
}  // namespace kestrel
