// The host's ADO connection strings made ODBC strings, and the Oracle
// providers' driver found through the driver manager.
#include "db/OdbcConnectionString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/DbError.h"
#include "db/Odbc.h"
#include "db/OdbcHandle.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds the driver choice for a case: first the driver the operator named, then a callable that
// gives the installed ones. The lambda holds its own copy of the names, because the case tables
// keep the choice long after the argument is gone. An empty name means that the operator chose
// nothing, which leaves an Oracle provider to search the list.
OdbcDriverChoice Installed(std::vector<std::string> names, std::string named = "") {
  return {std::move(named), [names] { return names; }};
}

// The order matters. Microsoft's entry contains the word Oracle but must be passed over, and of
// the two "Oracle in" entries the first is expected, so XE is chosen only when the operator names
// it.
const std::vector<std::string> kWithOracle = {"SQLite3", "Microsoft ODBC for Oracle",
                                              "Oracle in OraClient11g_home1", "Oracle in XE"};

TEST(OdbcConnectionStringTest, HostStringsBecomeOdbcStrings) {
  struct Case {
    const char* what;
    const char* host;
    OdbcDriverChoice drivers;
    // The whole expected text. In the MSDASQL cases the keys keep the host's order, while the
    // Oracle cases come out as Driver, DBQ, UID, PWD whatever order the host used.
    const char* odbc;
  };
  // Quoting is undone first and braces are then added only where the value needs them.
  // Password='it''s;{x}' loses its outer quotes and one of the doubled ones, giving it's;{x}. The
  // semicolon calls for braces and the closing brace inside is doubled, so the result is
  // {it's;{x}}}. {PostgreSQL Unicode} loses its braces under MSDASQL, since a space alone needs
  // none.
  const Case cases[] = {
      {"an ODBC string passes unchanged", " Driver={PostgreSQL Unicode};Server=h;Pwd={a;b} ",
       Installed({}), " Driver={PostgreSQL Unicode};Server=h;Pwd={a;b} "},
      {"a Provider inside a braced ODBC value is no provider", "Driver=SQLite3;Pwd={x;Provider=y}",
       Installed({}), "Driver=SQLite3;Pwd={x;Provider=y}"},
      {"MSDASQL passes the ODBC keys on, braced only where needed",
       "Provider=MSDASQL;Driver={PostgreSQL Unicode};Database=k;Pwd={a;b}", Installed({}),
       "Driver=PostgreSQL Unicode;Database=k;Pwd={a;b}"},
      {"MSDASQL's OLE DB names become ODBC names",
       "Provider=MSDASQL.1;Password=tiger;Persist Security Info=True;User ID=scott;"
       "Data Source=ORCL_DSN",
       Installed({}), "PWD=tiger;UID=scott;DSN=ORCL_DSN"},
      {"MSDASQL's extended properties are the ODBC string",
       "provider=msdasql;Extended Properties=\"Driver={SQLite3};Database=/tmp/k.db\"",
       Installed({}), "Driver={SQLite3};Database=/tmp/k.db"},
      {"quoted ADO values are braced where ODBC needs it",
       "Provider=MSDASQL;DSN=k;Password='it''s;{x}'", Installed({}), "DSN=k;PWD={it's;{x}}}"},
      {"OraOLEDB finds Oracle's own driver",
       "Provider=OraOLEDB.Oracle.1;Password=tiger;Persist Security Info=True;User ID=scott;"
       "Data Source=orcl",
       Installed(kWithOracle),
       "Driver={Oracle in OraClient11g_home1};DBQ=orcl;UID=scott;PWD=tiger"},
      {"MSDAORA with an EZConnect data source",
       "Provider=MSDAORA;Data Source=db1:1521/RZRQ;User ID=kestrel;Password=\"p;w\"",
       Installed({"Oracle 19 ODBC driver"}),
       "Driver={Oracle 19 ODBC driver};DBQ=db1:1521/RZRQ;UID=kestrel;PWD={p;w}"},
      {"Oracle providers take the ODBC spellings too",
       "Provider=OraOLEDB.Oracle;DBQ=orcl;UID=scott;PWD=tiger", Installed(kWithOracle),
       "Driver={Oracle in OraClient11g_home1};DBQ=orcl;UID=scott;PWD=tiger"},
      {"the operator's driver comes first",
       "Provider=OraOLEDB.Oracle;Data Source=orcl;User ID=scott;Password=tiger",
       Installed(kWithOracle, " Oracle in XE "),
       "Driver={Oracle in XE};DBQ=orcl;UID=scott;PWD=tiger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToOdbcConnectionString(c.host, c.drivers).text, c.odbc);
  }
}

// The string is GBK: 倉 is 0x82 0x7D, whose second byte is '}' in ASCII; 仓
// (0xB2 0xD6) has none.
TEST(OdbcConnectionStringTest, AGbkCharacterWhoseSecondByteIsABraceStaysOneCharacter) {
  struct Case {
    const char* host;
    const char* odbc;
  };
  // In the third case the bytes after the opening brace are 0x82 0x7D 0x7D. A scan by single bytes
  // would take the last two for a doubled brace and run on into User ID. In the last case only the
  // real brace after the a is doubled; the 0x7D inside the character stays single.
  const Case cases[] = {
      {"Provider=MSDASQL;DSN=k;Password=倉;User ID=u", "DSN=k;PWD=倉;UID=u"},
      {"Provider=MSDASQL;DSN=k;Password=仓;User ID=u", "DSN=k;PWD=仓;UID=u"},
      {"Provider=MSDASQL;DSN=k;Password={倉};User ID=u", "DSN=k;PWD=倉;UID=u"},
      {"Provider=MSDASQL;DSN=k;Password='倉;x';User ID=u", "DSN=k;PWD={倉;x};UID=u"},
      {"Provider=MSDASQL;DSN=k;Password='a}倉';User ID=u", "DSN=k;PWD={a}}倉};UID=u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The literals here are UTF-8, so both the input and the expected text are converted and the
    // comparison is made on GBK bytes.
    EXPECT_EQ(ToOdbcConnectionString(platform::Utf8ToGbk(c.host), Installed({})).text,
              platform::Utf8ToGbk(c.odbc));
  }
}

TEST(OdbcConnectionStringTest, RefusalsSayWhyAndNeverShowThePassword) {
  struct Case {
    const char* what;
    const char* host;
    OdbcDriverChoice drivers;
    // Only a part of the message, enough to tell one reason for refusal from another.
    const char* message;
  };
  // In the case without "=", the unquoted semicolon ends the password at Sec and leaves ret-42 as
  // a part of its own. The message may name only the key before it, because the stray part can be
  // the tail of a password.
  const Case cases[] = {
      {"no Oracle driver (Microsoft's does not count)",
       "Provider=OraOLEDB.Oracle;Data Source=orcl;User ID=scott;Password=Secret-42",
       Installed({"SQLite3", "Microsoft ODBC for Oracle"}),
       "name the installed one with the key OracleOdbcDriver in section [Database] of "
       "ZtServerInfo.ini"},
      {"an unknown provider", "Provider=SQLOLEDB;Data Source=s;Password=Secret-42", Installed({}),
       "provider SQLOLEDB is not supported"},
      {"a provider name with a wrong version", "Provider=MSDASQLX;Password=Secret-42",
       Installed({}), "provider MSDASQLX is not supported"},
      {"an unclosed quote", "Provider=MSDASQL;DSN=k;Password=\"Secret-42", Installed({}),
       "malformed: the value of the key Password has no closing \""},
      {"text after a closing quote", "Provider=MSDASQL;Password=\"Secret\"-42", Installed({}),
       "malformed: text follows the closing \" of the value of the key Password"},
      {"a part without \"=\"", "Provider=MSDASQL;Password=Sec;ret-42;DSN=k", Installed({}),
       "malformed: the part after the key Password has no \"=\""},
      {"an empty string", " ", Installed({}), "empty connection string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ToOdbcConnectionString(c.host, c.drivers);
      // ADD_FAILURE lets the loop go on, so one accepted string does not hide the results of the
      // cases after it.
      ADD_FAILURE() << "accepted";
    } catch (const ConnectionStringError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), Not(HasSubstr("Secret")));
      // The split password never appears as one word, so its tail needs a check of its own beside
      // the one for Secret.
      EXPECT_THAT(e.what(), Not(HasSubstr("ret-42")));
    }
  }
}

TEST(OdbcConnectionStringTest, TheDriverListIsAskedOnlyForAnOracleProviderWithoutANamedDriver) {
  int asked = 0;
  // The lambda counts through a reference, so asked has to outlive it. The driver name is empty,
  // which leaves the list as the only source of an Oracle driver.
  const OdbcDriverChoice counting{"", [&asked] {
                                    ++asked;
                                    return std::vector<std::string>{"Oracle in XE"};
                                  }};
  ToOdbcConnectionString("Driver=SQLite3;Database=x", counting);
  ToOdbcConnectionString("Provider=MSDASQL;DSN=x", counting);
  EXPECT_EQ(asked, 0);
  // The same choice object is used for all three strings, so the count going from 0 to 1 is due to
  // the provider alone.
  ToOdbcConnectionString("Provider=MSDAORA;Data Source=x", counting);
  EXPECT_EQ(asked, 1);
}

// Fetch runs before Value, so a value is read only when there is a row. A missing row and a null
// both give "no row", which no caller expects. The statement is local and gone on return, before
// the caller uses the connection again.
std::string SixTimesSeven(OdbcConnection& connection) {
  OdbcStatement statement(connection);
  statement.Prepare("select 6 * 7");
  statement.Execute();
  return statement.Fetch() && statement.Value(0) ? *statement.Value(0) : "no row";
}

// Against the driver manager: the SQLite driver is installed here, no Oracle
// driver is.
// The driver manager unloads the SQLite driver with its last connection, and
// the leak checker then takes what the driver keeps in its globals (for the
// Oracle-shaped string below) for lost: one connection stays open, reachable,
// for the life of the test program.
void KeepTheSqliteDriverLoaded() {
  // The initialiser of a local static runs once, so later calls open no second connection.
  static OdbcConnection* const kept = [] {
    auto* connection = new OdbcConnection;
    connection->Open("Driver=SQLite3;Database=:memory:");
    return connection;
  }();
  (void)kept;
}

TEST(OdbcConnectionStringTest, AdoStringsOpenThroughTheDriverManager) {
  // This has to come before the test's own connection; otherwise closing that one could be the
  // last close and unload the driver.
  KeepTheSqliteDriverLoaded();
  OdbcConnection connection;
  connection.Open(
      "Provider=MSDASQL.1;Persist Security Info=False;"
      "Extended Properties=\"Driver=SQLite3;Database=:memory:\"");
  EXPECT_EQ(SixTimesSeven(connection), "42");

  const std::string oracle = "Provider=OraOLEDB.Oracle;Data Source=;User ID=u;Password=Secret-42";
  try {
    // The same connection object is opened again after its first use, and once more below after
    // this failure, so a refused Open must leave it usable.
    connection.Open(oracle);
    ADD_FAILURE() << "opened without an Oracle driver";
  } catch (const DbError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No Oracle ODBC driver is installed"));
  }

  // The operator names the driver in ZtServerInfo.ini beside the host.
  test::TempDir host_dir;
  // The directory and the ini entry must be in place before the next Open. That call uses the very
  // string refused above, so the operator's entry is what makes it succeed.
  platform::SetHostExecutableDirForTesting(host_dir.path() + "/");
  platform::IniFile ini(host_dir.File("ZtServerInfo.ini"));
  ini.WriteString("Database", "OracleOdbcDriver", "SQLite3");
  ini.Save();
  // The SQLite driver stands in for Oracle's and knows no DBQ: it makes a
  // database file named by the connection text in the working directory.
  const std::filesystem::path working_dir = std::filesystem::current_path();
  // The stray database file then lands in the temporary directory and not where the tests are run
  // from.
  std::filesystem::current_path(host_dir.path());
  connection.Open(oracle);
  EXPECT_EQ(SixTimesSeven(connection), "42");
  // The connection is declared before host_dir and so is destroyed after it. Without this Close
  // the database would still be open while the temporary directory is being destroyed.
  connection.Close();
  // The working directory and the host directory belong to the whole process, so both are put back
  // for the tests that follow.
  std::filesystem::current_path(working_dir);
  platform::SetHostExecutableDirForTesting("");
}

TEST(OdbcConnectionStringTest, TheDriverManagerListsTheInstalledDrivers) {
  SQLHENV environment = SQL_NULL_HENV;
  ASSERT_TRUE(odbc::Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)));
  // ODBC wants the version set on a new environment before other calls use it. The number itself
  // travels in the pointer argument, hence the casts.
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0);
  // Further drivers on the machine do no harm, as only these two must be among the listed ones.
  // EXPECT rather than ASSERT lets a mismatch still reach the freeing of the handle.
  EXPECT_THAT(odbc::InstalledDrivers(environment),
              ::testing::IsSupersetOf({"SQLite3", "PostgreSQL Unicode"}));
  SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

}  // namespace
}  // namespace kestrel
