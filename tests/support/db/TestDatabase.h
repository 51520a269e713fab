// A fresh database with Kestrel's schema, on SQLite (a new file) or on the
// test binary's PostgreSQL server (a new database), and a parameterised
// fixture that runs each case on the backends the binary was linked for:
//
//   class SettingsTest : public kestrel::test::DatabaseTest {};
//   TEST_P(SettingsTest, Something) { use ConnectionString(), Execute(), Rows() }
//   KESTREL_INSTANTIATE_DATABASE_TEST(SettingsTest);
//
// Link kestrel_test_db_sqlite (label the binary unit) or
// kestrel_test_db_postgres (label it db; it starts one server for the
// binary); the same test sources go into both.
//
// Thread safety: one thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/Odbc.h"
#include "support/TempDir.h"

namespace kestrel::test {

enum class Backend { SQLite, PostgreSQL };
std::string BackendName(Backend backend);
inline void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

// The backends of this test binary (defined by the library it links).
std::vector<Backend> EnabledBackends();

class TestDatabase {
 public:
  enum class Contents { Empty, Schema, SchemaAndDemoSeed };
  // A fresh database.
  explicit TestDatabase(Backend backend, Contents contents = Contents::Schema);
  ~TestDatabase();

  Backend backend() const { return backend_; }
  const std::string& ConnectionString() const { return connection_string_; }
  // PostgreSQL only: the database's name, and psql -At on it (UTF-8 SQL).
  const std::string& name() const { return name_; }
  std::string Psql(const std::string& sql) const;

  // One statement (GBK) on a connection of the fixture; rows it changed.
  std::int64_t Execute(const std::string& sql, const DbParams& params = {});
  // Every row of a query, NULL as nullopt.
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& sql,
                                                            const DbParams& params = {});
  // The first column of the first row ("" when there is none or it is NULL).
  std::string Scalar(const std::string& sql, const DbParams& params = {});

 private:
  OdbcConnection& Connection();

  Backend backend_;
  std::unique_ptr<TempDir> dir_;  // SQLite's file
  std::string name_;
  std::string connection_string_;
  OdbcConnection connection_;
};

class DatabaseTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { database_ = std::make_unique<TestDatabase>(GetParam(), contents()); }
  void TearDown() override { database_.reset(); }
  // What a fresh database holds; a suite may want it empty or seeded.
  virtual TestDatabase::Contents contents() const { return TestDatabase::Contents::Schema; }

  TestDatabase& db() { return *database_; }
  const std::string& ConnectionString() const { return database_->ConnectionString(); }
  bool OnPostgres() const { return GetParam() == Backend::PostgreSQL; }

 private:
  std::unique_ptr<TestDatabase> database_;
};

}  // namespace kestrel::test

#define KESTREL_INSTANTIATE_DATABASE_TEST(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(Db, suite, ::testing::ValuesIn(::kestrel::test::EnabledBackends()),  \
                           [](const ::testing::TestParamInfo<::kestrel::test::Backend>& info) { \
                             return ::kestrel::test::BackendName(info.param);                   \
                           })
