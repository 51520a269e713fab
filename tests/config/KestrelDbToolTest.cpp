// The operator's tool: a database it creates with the demo seed serves the
// demo task, and settings are shown with secrets masked and set by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "DbCommands.h"
#include "RefusedInput.h"
#include "config/TaskConfig.h"
#include "config/TranConfig.h"
#include "db/BusinessDate.h"
#include "db/ReferenceData.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tests start from an empty database because InitDatabase sets it up itself and throws on one
// that is already set up.
class KestrelDbToolTest : public test::DatabaseTest {
 protected:
  test::TestDatabase::Contents contents() const override {
    return test::TestDatabase::Contents::Empty;
  }
};

TEST_P(KestrelDbToolTest, TheSeededDatabaseServesTheDemoTask) {
  tools::InitDemoDatabase(ConnectionString());

  TConfig config;
  LoadTaskConfig(config, ConnectionString(), 1);
  EXPECT_EQ(config.ARIP, "127.0.0.1");
  EXPECT_EQ(config.ARPort, 19980);
  EXPECT_EQ(config.RequestFileDire, "var/demo/request");
  EXPECT_EQ(config.ResponseFileDire, "var/demo/response");
  EXPECT_EQ(config.BDFileDire, "var/demo/target");
  EXPECT_NO_THROW(CheckScrambleKeys(config));
  EXPECT_NO_THROW(CheckThreadCount(ConnectionString(), 1));
  TStrOrderList<TPriceType> price_types;
  LoadPriceTypes(price_types, ConnectionString());
  EXPECT_EQ(price_types.Count(), 6);
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()), "20261222");

  // A second init leaves the database as it is.
  EXPECT_ANY_THROW(tools::InitDatabase(ConnectionString(), {}, ""));
  LoadTaskConfig(config, ConnectionString(), 1);
  EXPECT_EQ(config.ARPort, 19980);
}

// What init leaves is a database the task passes every database check of
// its start-up on, once a key is set: the thread count, the business date
// and the folders given; no key, no relative folder.
TEST_P(KestrelDbToolTest, InitSetsUpATaskThatCanStart) {
  const std::string folder = std::filesystem::absolute("exchange").string();
  tools::TaskSetup task;
  task.task_no = 4;
  task.request_dir = folder;
  tools::InitDatabase(ConnectionString(), task, "20240105");

  EXPECT_NO_THROW(CheckThreadCount(ConnectionString(), 4));
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()), "20240105");
  TConfig config;
  LoadTaskConfig(config, ConnectionString(), 4);
  EXPECT_EQ(config.RequestFileDire, folder);
  EXPECT_EQ(config.ResponseFileDire, "");
  EXPECT_THROW(CheckScrambleKeys(config), std::exception) << "init stores no key";

  tools::SetBusinessDate(ConnectionString(), "20240108");
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()), "20240108");
  EXPECT_THROW(tools::SetBusinessDate(ConnectionString(), "20240230"), tools::RefusedInput);
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()), "20240108");

  tools::TaskSetup second;
  second.task_no = 5;
  tools::AddTask(ConnectionString(), second);
  EXPECT_NO_THROW(CheckThreadCount(ConnectionString(), 5));
  EXPECT_THROW(tools::AddTask(ConnectionString(), second), tools::RefusedInput);
}

TEST_P(KestrelDbToolTest, InitRefusesRelativeFoldersAndDatesThatAreNoneBeforeWriting) {
  tools::TaskSetup relative;
  relative.target_dir = "var/target";
  EXPECT_THROW(tools::InitDatabase(ConnectionString(), relative, ""), tools::RefusedInput);
  EXPECT_THROW(tools::InitDatabase(ConnectionString(), {}, "2024-01-05"), tools::RefusedInput);
  // Nothing was created, so a right init still works.
  EXPECT_NO_THROW(tools::InitDatabase(ConnectionString(), {}, ""));
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()).size(), 8u);
}

TEST_P(KestrelDbToolTest, SettingsAreShownWithSecretsMaskedAndSetByName) {
  tools::InitDatabase(ConnectionString(), {}, "");
  EXPECT_EQ(tools::SetSetting(ConnectionString(), 3, "arport", "4321"), "ARPort");
  tools::SetSetting(ConnectionString(), 3, "PasswordScrambleKey", "Secret7");
  EXPECT_THROW(tools::SetSetting(ConnectionString(), 3, "iTimeOut", "soon"), tools::RefusedInput);
  EXPECT_THROW(tools::SetSetting(ConnectionString(), 3, "NoSuchKey", "1"), tools::RefusedInput);
  EXPECT_THROW(tools::SetSetting(ConnectionString(), 3, "PasswordFallbackKey", ""),
               tools::RefusedInput);
  TTranConfig(ConnectionString(), 3).WriteString("KESTREL", "iNoReqWait", "fast");

  std::ostringstream out;
  tools::ShowSettings(ConnectionString(), 3, out);
  const std::string shown = out.str();
  EXPECT_THAT(shown, HasSubstr("  ARPort = \"4321\"\n"));
  EXPECT_THAT(shown, HasSubstr("  ARIP = \"127.0.0.1\" (default)\n"));
  EXPECT_THAT(shown, HasSubstr("  iNoReqWait = \"fast\" (not a number: 100 is used)\n"));
  EXPECT_THAT(shown, HasSubstr("  PasswordScrambleKey = ******** (set)\n"));
  EXPECT_THAT(shown, HasSubstr("  PasswordFallbackKey = (not set)\n"));
  EXPECT_THAT(shown, Not(HasSubstr("Secret7")));
  EXPECT_THAT(shown, Not(HasSubstr("Pwd")));

  std::ostringstream unknown;
  EXPECT_THROW(tools::ShowSettings(ConnectionString(), 99, unknown), tools::RefusedInput);
}

// The dialog's up-downs and the guide bound these; a value beyond them
// stored before is shown with what the task uses instead.
TEST_P(KestrelDbToolTest, SetRefusesValuesBeyondASettingsRangeNamingIt) {
  tools::InitDatabase(ConnectionString(), {}, "");
  const struct {
    const char* key;
    const char* value;
    const char* refusal;  // null: taken
  } cases[] = {
      {"iReqSendedWait", "501", "iReqSendedWait takes 0 to 500, not 501"},
      {"iReqSendedWait", "0", nullptr},
      {"iNoReqWait", "9", "iNoReqWait takes 10 to 1000, not 9"},
      {"iTimeOut", "61", "iTimeOut takes 15 to 60, not 61"},
      {"iMaxWaiting", "-1", "iMaxWaiting takes 0 to 1000000, not -1"},
      {"iMaxWaiting", "0", nullptr},
      {"ARPort", "70000", nullptr},  // typed as text in the dialog
  };
  for (const auto& c : cases) {
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(tools::SetSetting(ConnectionString(), 3, c.key, c.value)) << c.key;
      continue;
    }
    try {
      tools::SetSetting(ConnectionString(), 3, c.key, c.value);
      ADD_FAILURE() << c.key << " " << c.value << " taken";
    } catch (const tools::RefusedInput& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
  TTranConfig(ConnectionString(), 3).WriteString("KESTREL", "iReqSendedWait", "99999");
  std::ostringstream out;
  tools::ShowSettings(ConnectionString(), 3, out);
  EXPECT_THAT(out.str(), HasSubstr("  iReqSendedWait = \"99999\" (out of range: 500 is used)\n"));
}

// Without an instantiation the TEST_P bodies have no parameter to run with, and GoogleTest reports
// them as a failure.
KESTREL_INSTANTIATE_DATABASE_TEST(KestrelDbToolTest);

}  // namespace
}  // namespace kestrel
