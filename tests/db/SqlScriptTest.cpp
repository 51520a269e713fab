// Splitting the schema and seed scripts into statements.
#include "db/SqlScript.h"

#include <gtest/gtest.h>

#include "db/DbError.h"

namespace kestrel {
namespace {

TEST(SqlScriptTest, StatementsEndAtSemicolonsOutsideQuotesAndComments) {
  const std::string script =
      "-- a comment; with a semicolon\n"
      "create table t (v varchar(10));\n"
      "insert into t values ('a;b -- not a comment');  -- trailing; comment\n"
      "insert into t values ('it''s');\n"
      "select \"odd;name\" from t\n";
  // Comments and the closing semicolons are gone, while quoted text is kept as written, including
  // the doubled quote in 'it''s'. The last statement counts although no semicolon ends it.
  const std::vector<std::string> expected = {
      "create table t (v varchar(10))",
      "insert into t values ('a;b -- not a comment')",
      "insert into t values ('it''s')",
      "select \"odd;name\" from t",
  };
  EXPECT_EQ(SplitSqlScript(script), expected);
  // Pieces that hold nothing but blanks or comments are dropped and do not become empty
  // statements.
  EXPECT_TRUE(SplitSqlScript("  -- only a comment\n ; ;\n").empty());
  // A quote still open at the end raises an error, so a truncated script is not run in part.
  EXPECT_THROW(SplitSqlScript("insert into t values ('open"), DbError);
}

}  // namespace
}  // namespace kestrel
