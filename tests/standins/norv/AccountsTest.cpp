/*
 * Parses account lists given as text and checks the entries that come out, the lookup by account
 * number and the refusals. Parse takes the text and a source name, which reappears in the error
 * messages, and Find gives a pointer to an entry or null. A "*" line serves the accounts that are
 * not listed.
 */
#include "norv/Accounts.h"

#include <gtest/gtest.h>

#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// The text mixes what a file edited by hand may hold: a comment, an empty line, leading blanks, a
// CRLF ending and an error text with a blank in it.
TEST(Accounts, ReadsPasswordsOptionsAndTheDefaultEntry) {
  const TAccounts accounts = TAccounts::Parse(
      "# demo accounts\n"
      "\n"
      "100001 111111\n"
      "  100002 222222 rows=5 values=24 hold-lock=6000\r\n"
      "100003 333333 error=1001:资金账号 已冻结\n"
      "* 999999 rows=0\n",
      "accounts.txt");
  // The "*" line counts as an entry, so three accounts and the default make four.
  EXPECT_EQ(accounts.size(), 4u);
  const TAccount* plain = accounts.Find("100001");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->password, "111111");
  // An account without options gets 3 rows, no limit on values and no error.
  EXPECT_EQ(plain->rows, 3);
  EXPECT_EQ(plain->values, std::nullopt);
  EXPECT_EQ(plain->error_code, 0);

  const TAccount* options = accounts.Find("100002");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->rows, 5);
  EXPECT_EQ(options->values, 24);
  EXPECT_EQ(options->hold_lock_ms, 6000u);

  const TAccount* failing = accounts.Find("100003");
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(failing->error_code, 1001);
  // The list is UTF-8, but the error text is kept in GBK.
  EXPECT_EQ(failing->error_text, platform::Utf8ToGbk("资金账号 已冻结"));

  const TAccount* other = accounts.Find("555");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->password, "999999");
  EXPECT_EQ(other->rows, 0);
}

TEST(Accounts, WithoutDefaultAnUnlistedAccountIsUnknown) {
  const TAccounts accounts = TAccounts::Parse("100001 111111\n", "a");
  EXPECT_EQ(accounts.Find("100002"), nullptr);
}

TEST(Accounts, RefusesBadLinesNamingFileAndLine) {
  // Only part of each message is compared. The last case concerns the whole text, so it names the
  // source without a line.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"100001\n", "a:1: a password is missing"},
      {"100001 1\n100001 2\n", "a:2: account 100001 is listed twice"},
      {"* 1\n* 2\n", "a:2: a second \"*\" line"},
      {"100001 1 rows=100\n", "a:1: not a number from 0 to 99: 100"},
      {"100001 1 rows=x\n", "a:1: not a number"},
      {"100001 1 error=0:none\n", "a:1: an error code is not 0"},
      {"100001 1 error=12\n", "a:1: error=CODE:TEXT expected"},
      {"100001 1 colour=red\n", "a:1: unknown option colour"},
      {"100001 1 rows\n", "a:1: option without '='"},
      {"# nothing\n", "a: no account"},
  };
  for (const auto& c : cases) {
    try {
      TAccounts::Parse(c.text, "a");
      ADD_FAILURE() << c.text;
    } catch (const AccountError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kestrel::norv
