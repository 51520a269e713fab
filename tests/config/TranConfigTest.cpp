// What the settings store checks before it reaches a database.
#include "config/TranConfig.h"

#include <gtest/gtest.h>

#include "config/ConfigError.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

TEST(TranConfigTest, ATaskNumberBelowOneIsRefusedAtOnce) {
  for (std::int64_t task_no : {0, -1}) {
    try {
      TTranConfig store("Driver=SQLite3;Database=/nonexistent/never-opened.db", task_no);
      FAIL() << "task number " << task_no << " was accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.what(), GBK("任务编号必须大于零"));
    }
  }
}

}  // namespace
}  // namespace kestrel
