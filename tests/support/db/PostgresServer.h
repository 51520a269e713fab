// A PostgreSQL 15 server of the tests' own: initdb in a temporary directory
// (data, socket and log inside it), started on a free loopback port with a
// password login, stopped and removed with the object. Run as root, the
// server runs as the unprivileged user nobody.
//
//   kestrel::test::PostgresServer server;
//   OdbcConnection c; c.Open(server.ConnectionString(server.CreateDatabase()));
//
// A test binary keeps one server for all its tests through
// PostgresEnvironment (a GoogleTest global environment).
//
// Thread safety: one thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace kestrel::test {

class PostgresServer {
 public:
  // Throws std::runtime_error (with the server's log) when it cannot start.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // ODBC connection string for `database` through the "PostgreSQL Unicode" driver.
  std::string ConnectionString(const std::string& database = "postgres") const;
  // A new empty UTF-8 database; its name.
  std::string CreateDatabase();
  // psql -At on `database` with `sql` (UTF-8); its standard output. Throws
  // when psql fails.
  std::string Psql(const std::string& database, const std::string& sql) const;

  // A fast stop and a start on the same port: open connections are lost.
  void Restart();
  void Stop();
  void Start();

 private:
  std::string Command(const std::string& program_and_args) const;
  std::string ServerLog() const;

  TempDir dir_;
  std::string data_dir_;
  std::string user_ = "kestrel";
  std::string password_;
  int port_ = 0;
  bool running_ = false;
  int databases_ = 0;
};

class PostgresEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // REQUIRES: the environment is set up (inside a test).
  static PostgresServer& Server();
};

}  // namespace kestrel::test
