// What only a server can do: lose connections when it restarts, and refuse a
// wrong password.
#include "support/db/PostgresServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/BusinessDate.h"
#include "db/DbError.h"
#include "db/Odbc.h"
#include "platform/Gbk.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The server is shared by the tests of this program, so a restart cuts the connections of
// everything that is open at that moment.
test::PostgresServer& Server() { return test::PostgresEnvironment::Server(); }

// A null value and a missing row both come back as an empty text; a lost connection raises
// DbError.
std::string Ask(OdbcConnection& connection, const std::string& sql) {
  OdbcStatement statement(connection);
  statement.Prepare(sql);
  statement.Execute();
  return statement.Fetch() ? statement.Value(0).value_or("") : "";
}

TEST(PostgresServerTest, AConnectionLostInARestartIsReopened) {
  test::TestDatabase db(test::Backend::PostgreSQL);
  OdbcConnection connection;
  connection.Open(db.ConnectionString());
  EXPECT_EQ(Ask(connection, "select 1"), "1");

  Server().Restart();
  // The loss has to surface as an error: the connection does not reconnect behind the caller's
  // back. Reopen then works without being given the string again.
  EXPECT_THROW(Ask(connection, "select 1"), DbError);
  connection.Reopen();
  EXPECT_EQ(Ask(connection, "select 2"), "2");
}

// Here nobody calls Reopen. The call that meets the dead connection fails, and the next one
// through the same manager succeeds.
TEST(PostgresServerTest, ThePooledQueryConnectsAfreshAfterAFailure) {
  test::TestDatabase db(test::Backend::PostgreSQL);
  db.Execute("insert into tsysteminfo (vc_init_date) values ('20261222')");
  TResourceManager manager([&] { return db.ConnectionString(); });
  const BusinessDatePauses pauses{10, 10};
  EXPECT_EQ(GetBusinessDate(manager, pauses), 20261222);

  Server().Restart();
  // EXPECT_THROW checks only the type, so the inner handler looks at the text and throws the same
  // exception on.
  EXPECT_THROW(
      {
        try {
          GetBusinessDate(manager, pauses);
        } catch (const DbError& e) {
          EXPECT_THAT(e.what(), StartsWith(GBK("调用ztGetDateTime时出错！")));
          throw;
        }
      },
      DbError);
  EXPECT_EQ(GetBusinessDate(manager, pauses), 20261222);
}

TEST(PostgresServerTest, AWrongPasswordIsReportedWithoutThePasswordOrTheString) {
  // The wrong password contains the right one, so the checks below catch a message that shows
  // either the whole text or just its last part.
  const std::string wrong = "WrongPassword-" + Server().password();
  std::string connection_string = Server().ConnectionString();
  connection_string.replace(connection_string.find(Server().password()), Server().password().size(),
                            wrong);
  OdbcConnection connection;
  try {
    connection.Open(connection_string);
    FAIL() << "a wrong password was accepted";
  } catch (const DbError& e) {
    EXPECT_THAT(e.what(), HasSubstr("password authentication failed"));
    EXPECT_THAT(e.what(), Not(HasSubstr(wrong)));
    EXPECT_THAT(e.what(), Not(HasSubstr(Server().password())));
    EXPECT_THAT(e.what(), Not(HasSubstr("Pwd=")));
  }
  EXPECT_FALSE(connection.IsOpen());
}

}  // namespace
}  // namespace kestrel
