// The operator's tool: a database it creates with the demo seed serves the
// demo task, and settings are shown with secrets masked and set by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "DbCommands.h"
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
  tools::InitDatabase(ConnectionString(), true);

  TConfig config;
  LoadTaskConfig(config, ConnectionString(), 1);
  EXPECT_EQ(config.ARIP, "127.0.0.1");
  EXPECT_EQ(config.ARPort, 19980);
  EXPECT_EQ(config.RequestFileDire, "var/demo/request");
  EXPECT_EQ(config.ResponseFileDire, "var/demo/response");
  EXPECT_EQ(config.BDFileDire, "var/demo/target");
  // This check throws when both scramble keys are empty, so the seed has to supply one.
  EXPECT_NO_THROW(CheckScrambleKeys(config));
  EXPECT_NO_THROW(CheckThreadCount(ConnectionString(), 1));
  TStrOrderList<TPriceType> price_types;
  LoadPriceTypes(price_types, ConnectionString());
  EXPECT_EQ(price_types.Count(), 6);
  EXPECT_EQ(tools::BusinessDateText(ConnectionString()), "20261222");

  // A second init leaves the database as it is.
  EXPECT_ANY_THROW(tools::InitDatabase(ConnectionString(), false));
  // The port 19980 is not the default 998, so reading it again shows that the seeded row survived
  // the refused init.
  LoadTaskConfig(config, ConnectionString(), 1);
  EXPECT_EQ(config.ARPort, 19980);
}

TEST_P(KestrelDbToolTest, SettingsAreShownWithSecretsMaskedAndSetByName) {
  tools::InitDatabase(ConnectionString(), false);
  // The name is matched in any letter case, and the result is the setting's own spelling: "arport"
  // gives "ARPort".
  EXPECT_EQ(tools::SetSetting(ConnectionString(), 3, "arport", "4321"), "ARPort");
  tools::SetSetting(ConnectionString(), 3, "PasswordScrambleKey", "Secret7");
  // Text for a number setting and an unknown name are both refused with an exception.
  EXPECT_THROW(tools::SetSetting(ConnectionString(), 3, "iTimeOut", "soon"), std::runtime_error);
  EXPECT_THROW(tools::SetSetting(ConnectionString(), 3, "NoSuchKey", "1"), std::runtime_error);
  // Written through the store directly, since SetSetting refuses such text as it did "soon".
  // ShowSettings must then tell which value is used instead, here the default 100.
  TTranConfig(ConnectionString(), 3).WriteString("KESTREL", "iNoReqWait", "fast");

  std::ostringstream out;
  tools::ShowSettings(ConnectionString(), 3, out);
  const std::string shown = out.str();
  EXPECT_THAT(shown, HasSubstr("  ARPort = \"4321\"\n"));
  EXPECT_THAT(shown, HasSubstr("  ARIP = \"127.0.0.1\" (default)\n"));
  EXPECT_THAT(shown, HasSubstr("  iNoReqWait = \"fast\" (not a number: 100 is used)\n"));
  EXPECT_THAT(shown, HasSubstr("  PasswordScrambleKey = ******** (set)\n"));
  EXPECT_THAT(shown, HasSubstr("  PasswordFallbackKey = (not set)\n"));
  // Searches the whole output, so the key may not slip out on some other line either.
  EXPECT_THAT(shown, Not(HasSubstr("Secret7")));
  EXPECT_THAT(shown, Not(HasSubstr("Pwd")));
}

// Without an instantiation the TEST_P bodies have no parameter to run with, and GoogleTest reports
// them as a failure.
KESTREL_INSTANTIATE_DATABASE_TEST(KestrelDbToolTest);

}  // namespace
}  // namespace kestrel
