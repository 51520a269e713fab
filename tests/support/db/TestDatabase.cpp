/*
 * Gives a test a database of its own and the means to query it. The constructor picks a new SQLite
 * file or a new database on the shared PostgreSQL server, then runs the scripts that the contents
 * call for. Execute, Rows and Scalar share one connection, opened on first use.
 */
#include "support/db/TestDatabase.h"

#include <stdexcept>

#include "db/DbScripts.h"
#include "db/SqlScript.h"
#include "support/db/PostgresServer.h"

namespace kestrel::test {

std::string BackendName(Backend backend) {
  return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

TestDatabase::TestDatabase(Backend backend, Contents contents) : backend_(backend) {
  if (backend == Backend::SQLite) {
    dir_ = std::make_unique<TempDir>();
    connection_string_ = "Driver=SQLite3;Database=" + dir_->File("kestrel.db") + ";";
  } else {
#ifdef _WIN32
    throw std::logic_error("the Windows build's tests run on SQLite only");
#else
    PostgresServer& server = PostgresEnvironment::Server();
    name_ = server.CreateDatabase();
    connection_string_ = server.ConnectionString(name_);
#endif
  }
  // SchemaAndDemoSeed passes both conditions and runs the schema first; Empty passes neither, so
  // the connection is not even opened here.
  if (contents != Contents::Empty) RunSqlScript(Connection(), SchemaSql());
  if (contents == Contents::SchemaAndDemoSeed) RunSqlScript(Connection(), DemoSeedSql());
}

// Members go in reverse order, so the connection is destroyed before the folder with SQLite's
// file. A PostgreSQL database is not dropped; it goes with the server.
TestDatabase::~TestDatabase() = default;

std::string TestDatabase::Psql(const std::string& sql) const {
#ifdef _WIN32
  (void)sql;
  throw std::logic_error("psql needs PostgreSQL, which the Windows build's tests do not start");
#else
  if (backend_ != Backend::PostgreSQL) throw std::logic_error("psql needs PostgreSQL");
  return PostgresEnvironment::Server().Psql(name_, sql);
#endif
}

OdbcConnection& TestDatabase::Connection() {
  if (!connection_.IsOpen()) connection_.Open(connection_string_);
  return connection_;
}

std::int64_t TestDatabase::Execute(const std::string& sql, const DbParams& params) {
  OdbcStatement statement(Connection());
  statement.Prepare(sql);
  statement.Bind(params);
  statement.Execute();
  return statement.AffectedRows();
}

std::vector<std::vector<std::optional<std::string>>> TestDatabase::Rows(const std::string& sql,
                                                                        const DbParams& params) {
  OdbcStatement statement(Connection());
  statement.Prepare(sql);
  statement.Bind(params);
  statement.Execute();
  std::vector<std::vector<std::optional<std::string>>> rows;
  while (statement.Fetch()) {
    std::vector<std::optional<std::string>> row;
    for (std::size_t i = 0; i < statement.ColumnNames().size(); ++i) {
      row.push_back(statement.Value(static_cast<int>(i)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TestDatabase::Scalar(const std::string& sql, const DbParams& params) {
  const auto rows = Rows(sql, params);
  // No row, NULL and an empty string all come back as ""; a test that must tell them apart needs
  // Rows.
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return std::string();
  return *rows[0][0];
}

}  // namespace kestrel::test
