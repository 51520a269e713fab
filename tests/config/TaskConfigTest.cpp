// The settings store and the task settings on a real database.
#include "config/TaskConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/ConfigError.h"
#include "config/TranConfig.h"
#include "platform/Gbk.h"
#include "support/db/TestDatabase.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

void ExpectDefaults(const TConfig& c) {
  EXPECT_EQ(c.ARIP, "127.0.0.1");
  EXPECT_EQ(c.ARPort, 998);
  EXPECT_EQ(c.BakServer, "");
  EXPECT_EQ(c.iReqSendedWait, 10);
  EXPECT_EQ(c.iNoReqWait, 100);
  EXPECT_EQ(c.iTimeOut, 15);
  EXPECT_EQ(c.iMaxWaiting, 100000);
  EXPECT_EQ(c.RequestFileDire, "");
  EXPECT_EQ(c.ResponseFileDire, "");
  EXPECT_EQ(c.BDFileDire, "");
  EXPECT_EQ(c.PasswordScrambleKey, "");
  EXPECT_EQ(c.PasswordFallbackKey, "");
}

TEST(TaskConfigRanges, AValueBeyondItsRangeIsUsedAtItsNearestBoundAndNamed) {
  TConfig c;
  c.iReqSendedWait = 99999;
  c.iNoReqWait = 0;
  c.iMaxWaiting = -5;
  c.ARPort = 70000;  // no range
  EXPECT_EQ(ClampTaskConfig(c), (std::vector<std::string>{"iNoReqWait=0(10~1000): 10",
                                                          "iReqSendedWait=99999(0~500): 500",
                                                          "iMaxWaiting=-5(0~1000000): 0"}));
  EXPECT_EQ(c.iReqSendedWait, 500);
  EXPECT_EQ(c.iNoReqWait, 10);
  EXPECT_EQ(c.iMaxWaiting, 0);
  EXPECT_EQ(c.ARPort, 70000);
  EXPECT_TRUE(ClampTaskConfig(c).empty()) << "in range now";
}

// Each value set here differs from its default, so a setting lost in saving or loading shows up.
// The scramble keys stay out because SaveTaskConfig does not write them.
TConfig Changed() {
  TConfig c;
  c.ARIP = "10.1.2.3";
  c.ARPort = 4567;
  c.BakServer = "10.1.2.4:4567";
  c.iReqSendedWait = 20;
  c.iNoReqWait = 250;
  c.iTimeOut = 30;
  c.RequestFileDire = platform::Utf8ToGbk("/data/请求");
  c.ResponseFileDire = "/data/answer";
  c.BDFileDire = "/data/target";
  return c;
}

// Covers the nine settings that a save writes; the two scramble keys are left out.
void ExpectSame(const TConfig& a, const TConfig& b) {
  EXPECT_EQ(a.ARIP, b.ARIP);
  EXPECT_EQ(a.ARPort, b.ARPort);
  EXPECT_EQ(a.BakServer, b.BakServer);
  EXPECT_EQ(a.iReqSendedWait, b.iReqSendedWait);
  EXPECT_EQ(a.iNoReqWait, b.iNoReqWait);
  EXPECT_EQ(a.iTimeOut, b.iTimeOut);
  EXPECT_EQ(a.RequestFileDire, b.RequestFileDire);
  EXPECT_EQ(a.ResponseFileDire, b.ResponseFileDire);
  EXPECT_EQ(a.BDFileDire, b.BDFileDire);
}

class TaskConfigTest : public test::DatabaseTest {
 protected:
  TConfig Load(std::int64_t task_no) {
    TConfig c;
    LoadTaskConfig(c, ConnectionString(), task_no);
    return c;
  }
  // The table keeps the task number as text in VC_TAB_CAPTION, so it is bound as a string.
  std::string RowCount(std::int64_t task_no) {
    return db().Scalar("select count(*) from TSYSCONFIGURE where VC_TAB_CAPTION = ?",
                       {std::to_string(task_no)});
  }
};

TEST_P(TaskConfigTest, EmptyTableGivesTheDefaults) { ExpectDefaults(Load(1)); }

TEST_P(TaskConfigTest, SavedSettingsComeBackForTheirTaskOnly) {
  const TConfig one = Changed();
  ASSERT_TRUE(SaveTaskConfig(one, ConnectionString(), 1));
  ExpectSame(Load(1), one);
  ExpectDefaults(Load(2));

  TConfig two = Changed();
  // Only the port differs between the tasks, 4567 against 9999, so this one value tells if their
  // rows were mixed up.
  two.ARPort = 9999;
  ASSERT_TRUE(SaveTaskConfig(two, ConnectionString(), 2));
  ExpectSame(Load(1), one);
  ExpectSame(Load(2), two);

  // Saving again updates the rows in place.
  ASSERT_TRUE(SaveTaskConfig(one, ConnectionString(), 1));
  // Nine settings, one row each. A second save that inserted instead of updating would leave 18.
  EXPECT_EQ(RowCount(1), "9");
}

TEST_P(TaskConfigTest, KeysAndSectionsMatchInAnyLetterCase) {
  TTranConfig store(ConnectionString(), 1);
  EXPECT_EQ(store.WriteString("KESTREL", "ARPort", "1234"), 1);
  EXPECT_EQ(store.ReadString("kestrel", "arport", "none"), "1234");
  EXPECT_EQ(store.ReadInteger("Kestrel", "ARPORT", 0), 1234);

  // A write in other letters updates the row written first, which keeps its spelling.
  EXPECT_EQ(store.WriteString("kestrel", "ARPORT", "77"), 1);
  const auto rows = db().Rows(
      "select VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE,"
      " L_OPERATOR_NO from TSYSCONFIGURE");
  // Exactly one row proves that the second write did not add another under its own spelling, and
  // guards the use of rows[0] below.
  ASSERT_EQ(rows.size(), 1u);
  // In the order of the select: the section is stored in VC_GROUP_CAPTION, the key in
  // VC_VALUE_NAME, and the value has become 77.
  const std::vector<std::optional<std::string>> expected = {"NewTran_INI", "4",  "1",  "KESTREL",
                                                            "ARPort",      "77", "-99"};
  EXPECT_EQ(rows[0], expected);
}

TEST_P(TaskConfigTest, ValuesAreStoredAsGiven) {
  TTranConfig store(ConnectionString(), 1);
  // The first two would break or end a statement that had the value pasted into its text. The
  // empty one must come back empty and not as the default, since a stored empty value is not a
  // missing one.
  const std::string values[] = {
      "O'Brien's dir",
      "x'); delete from TSYSCONFIGURE; --",
      platform::Utf8ToGbk("中文目录\\子目录"),
      "",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    store.WriteString("KESTREL", "RequestFileDire", value);
    EXPECT_EQ(store.ReadString("KESTREL", "RequestFileDire", "default"), value);
  }
  // Four writes to one key leave a single row.
  EXPECT_EQ(RowCount(1), "1");
}

TEST_P(TaskConfigTest, IntegerKeysWithTextThatIsNoIntegerLoadTheirDefault) {
  struct Case {
    const char* stored;
    std::int32_t port;
  };
  // The whole text must be an integer that fits: "12x" is not read as 12, and 99999999999 is above
  // the 32-bit limit of 2147483647. The last case shows that a good value is still taken after the
  // bad ones.
  const Case cases[] = {
      {"abc", 998}, {"12x", 998}, {"", 998}, {"99999999999", 998}, {"2001", 2001}};
  TTranConfig store(ConnectionString(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    store.WriteString("KESTREL", "ARPort", c.stored);
    EXPECT_EQ(Load(1).ARPort, c.port);
  }
}

TEST_P(TaskConfigTest, ScrambleKeysLoadWithTheSettingsButAreNotSaved) {
  TTranConfig store(ConnectionString(), 1);
  TConfig loaded = Load(1);
  EXPECT_THROW(
      {
        try {
          // The inner catch checks that the message names both keys, then throws again so that
          // EXPECT_THROW still sees the ConfigError.
          CheckScrambleKeys(loaded);
        } catch (const ConfigError& e) {
          EXPECT_THAT(e.what(), HasSubstr("PasswordScrambleKey"));
          EXPECT_THAT(e.what(), HasSubstr("PasswordFallbackKey"));
          throw;
        }
      },
      ConfigError);

  store.WriteString("KESTREL", "PasswordFallbackKey", "Falcon");
  loaded = Load(1);
  EXPECT_EQ(loaded.PasswordFallbackKey, "Falcon");
  // The fallback key alone satisfies the check.
  EXPECT_NO_THROW(CheckScrambleKeys(loaded));

  store.WriteString("KESTREL", "PasswordScrambleKey", "KsDemo7");
  loaded = Load(1);
  EXPECT_EQ(loaded.PasswordScrambleKey, "KsDemo7");
  // A save from the dialog leaves the keys as the operator set them.
  loaded.PasswordScrambleKey.clear();
  SaveTaskConfig(loaded, ConnectionString(), 1);
  EXPECT_EQ(Load(1).PasswordScrambleKey, "KsDemo7");
}

TEST_P(TaskConfigTest, AFailingStatementNamesItsText) {
  db().Execute("drop table TSYSCONFIGURE");
  // Made after the drop and outside the try, so the constructor must get by without the table; the
  // error is expected from the read.
  TTranConfig store(ConnectionString(), 1);
  try {
    store.ReadString("KESTREL", "ARIP", "");
    FAIL() << "no error without the table";
  } catch (const ConfigError& e) {
    EXPECT_THAT(e.what(), StartsWith("[Error]"));
    EXPECT_THAT(e.what(), HasSubstr("[SQL]select VC_VALUE from TSYSCONFIGURE where"));
    // Both sides go through upper, which is what makes keys match in any letter case, and the
    // message shows the placeholder in place of the key.
    EXPECT_THAT(e.what(), HasSubstr("upper(VC_VALUE_NAME) = upper(?)"));
  }
  EXPECT_THROW(store.WriteString("KESTREL", "ARIP", "x"), ConfigError);
}

KESTREL_INSTANTIATE_DATABASE_TEST(TaskConfigTest);

}  // namespace
}  // namespace kestrel
