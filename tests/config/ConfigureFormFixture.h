// What every configuration dialog test stands on: an SQLite store, the
// in-process host of one task (the host's application object set for the
// test's length), and the task's settings read and written directly.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/TaskConfig.h"
#include "db/ApplicationObject.h"
#include "support/db/TestDatabase.h"
#include "support/host/HostFixture.h"

namespace kestrel::test {

class ConfigureFormFixture : public ::testing::Test {
 protected:
  // `task_no`: a number of the test program's own, so that its messaging ini
  // file next to the binary is its own.
  explicit ConfigureFormFixture(HostWord task_no)
      : task_no_(task_no),
        database_(Backend::SQLite),
        host_({.task_no = task_no, .connection_string = database_.ConnectionString()}) {
    SetApplicationObject(host_.application());
  }
  ~ConfigureFormFixture() override { SetApplicationObject(nullptr); }

  TConfig Stored() {
    TConfig config;
    LoadTaskConfig(config, database_.ConnectionString(), task_no_);
    return config;
  }
  void Store(const TConfig& config) {
    SaveTaskConfig(config, database_.ConnectionString(), task_no_);
  }
  std::vector<std::vector<std::optional<std::string>>> StoreRows() {
    return database_.Rows(
        "select VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE from TSYSCONFIGURE "
        "order by VC_TAB_CAPTION, VC_VALUE_NAME");
  }

  const HostWord task_no_;
  TestDatabase database_;
  HostFixture host_;
};

}  // namespace kestrel::test
