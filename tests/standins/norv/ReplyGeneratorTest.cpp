// What the simulated client answers, record by record.
#include "norv/ReplyGenerator.h"

#include <gtest/gtest.h>

#include "forward/ScramblePassword.h"
#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// One account for each behaviour: default rows, no rows, a fixed error, a cut value list with a
// lock time, and two rows. The context points to this object, so it stays at file scope.
const TAccounts kAccounts = TAccounts::Parse(
    "100001 111111\n"
    "100002 222222 rows=0\n"
    "100003 333333 error=1001:资金账号已冻结\n"
    "100004 444444 values=24 hold-lock=500\n"
    "100005 555555 rows=2\n",
    "accounts");

// Builds a request that succeeds unless a test changes something. The password is scrambled with
// the same key that Answer uses by default, so giving Answer another key is enough to make it
// wrong.
TRequestRecord Request(const std::string& query_type, const std::string& account = "100001",
                       const std::string& password = "111111") {
  TRequestRecord r;
  r.RecNo = 1;
  r.CXLX = query_type;
  r.ZJZH = account;
  r.ZJZHMM = ScramblePassword(password, "KsDemo7", "");
  r.ZQDM = "600000";
  r.JYSC = "1";
  r.GDDM = "A100001";
  r.YYBDM = "8";
  r.TCLX = "1";
  r.TCBH = "P7";
  r.WBZDYXH = 1002;
  return r;
}

// Execute works on the record alone and returns the replies as data, so these tests need no files
// and no locks.
TExecution Answer(const TRequestRecord& request, const std::string& key = "KsDemo7") {
  return Execute(request, TExecutionContext{&kAccounts, key, 20261222});
}

// A bar goes in only once there is text before it, so the values read as in the reply column.
std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& v : values) text += (text.empty() ? "" : "|") + v;
  return text;
}

std::string Column(const TReplyRecord& r, const std::string& name) {
  for (const auto& [column, text] : r.Texts) {
    if (column == name) return text;
  }
  for (const auto& [column, value] : r.Integers) {
    if (column == name) return std::to_string(value);
  }
  return "<none>";
}

// After the point come the row and the position, two digits each: row 12, position 24 gives .1224.
// A value in a reply thus shows where it belongs.
TEST(ReplyGenerator, FloatValuesCarryTheSenderIdRowAndPosition) {
  EXPECT_EQ(FloatValue(1002, 3, 1), "1002.0301");
  EXPECT_EQ(FloatValue(1002, 12, 24), "1002.1224");
  EXPECT_EQ(FloatValue(123456789, 1, 0), "123456789.0100");
}

// The number of values depends on the query type alone for this account: two for 0, one for 1,
// five for 104. Positions count from 0 and the row is 1.
TEST(ReplyGenerator, SingleRowQueriesGiveOneRecordWithTheirValueCount) {
  const struct {
    const char* query_type;
    const char* values;
  } cases[] = {
      {"0", "1002.0100|1002.0101"},
      {"1", "1002.0100"},
      {"104", "1002.0100|1002.0101|1002.0102|1002.0103|1002.0104"},
      {"607", "1002.0100|1002.0101"},
  };
  for (const auto& c : cases) {
    const TExecution e = Answer(Request(c.query_type));
    EXPECT_EQ(e.Outcome, TOutcome::kAnswered);
    ASSERT_EQ(e.Answer.size(), 1u) << c.query_type;
    EXPECT_TRUE(e.Target.empty());
    const TReplyRecord& r = e.Answer[0];
    EXPECT_EQ(r.SBDM, 0);
    EXPECT_EQ(r.CXLX, c.query_type);
    EXPECT_EQ(r.WBZDYXH, 1002);
    EXPECT_EQ(r.YDZS, 1);
    EXPECT_EQ(Joined(r.Values), c.values);
  }
  EXPECT_EQ(Answer(Request("605")).Answer[0].Values.size(), 10u);
  EXPECT_EQ(Answer(Request("606")).Answer[0].Values.size(), 9u);
  EXPECT_EQ(Answer(Request("608")).Answer[0].Values.size(), 25u);
  EXPECT_EQ(Answer(Request("55")).Answer[0].Values.size(), 25u);
  // values=24 cuts the list: the "608" case without its last value.
  EXPECT_EQ(Answer(Request("608", "100004", "444444")).Answer[0].Values.size(), 24u);
}

// The account has the default 3 rows and QQHS is 0, which sets no limit, so three records come
// back. With QQHS 2 there are two, and YDZS follows the records really given.
TEST(ReplyGenerator, ContractQueriesGiveOneRecordPerRowUpToTheRowsAskedFor) {
  TRequestRecord request = Request("4");
  // WTFX decides FZLX: "{" gives 1 here and "[" gives 0 in the second part.
  request.WTFX = "{";
  // With no code in the request, each row gets its own, from 600001 upwards.
  request.ZQDM.clear();
  TExecution e = Answer(request);
  ASSERT_EQ(e.Answer.size(), 3u);
  for (int row = 1; row <= 3; ++row) {
    const TReplyRecord& r = e.Answer[static_cast<std::size_t>(row - 1)];
    EXPECT_EQ(r.YDZS, 3);
    ASSERT_EQ(r.Values.size(), 12u);
    EXPECT_EQ(r.Values[0], FloatValue(1002, row, 0));
    EXPECT_EQ(r.Values[10], FloatValue(1002, row, 10));
    // The last of the twelve values is a date, not a number of the usual pattern: 20270101 for row
    // 1.
    EXPECT_EQ(r.Values[11], std::to_string(20270100 + row));
    const std::string key = "1002-" + std::to_string(row);
    EXPECT_EQ(Column(r, "LSH"), key);
    EXPECT_EQ(Column(r, "HYBH"), "HT" + key);
    EXPECT_EQ(Column(r, "ZQDM"), std::to_string(600000 + row));
    EXPECT_EQ(Column(r, "FZLX"), "1");
    EXPECT_EQ(Column(r, "TCLX"), "1");
    EXPECT_EQ(Column(r, "TCBH"), "P7");
    EXPECT_EQ(Column(r, "RQ"), "20261222");
  }
  request.QQHS = 2;
  request.WTFX = "[";
  e = Answer(request);
  ASSERT_EQ(e.Answer.size(), 2u);
  EXPECT_EQ(e.Answer[1].YDZS, 2);
  EXPECT_EQ(Column(e.Answer[1], "FZLX"), "0");
}

// A named code gives one row, though the account has three, and that row is written once for each
// of the three kinds. The kind is also the position in the second value, so kind 2 has 1002.0102.
TEST(ReplyGenerator, TargetQueryWritesEveryKindThenTheAcknowledgement) {
  TExecution e = Answer(Request("103"));
  ASSERT_EQ(e.Target.size(), 3u);
  for (int kind = 1; kind <= 3; ++kind) {
    const TReplyRecord& r = e.Target[static_cast<std::size_t>(kind - 1)];
    EXPECT_EQ(r.CXLX, "103");
    EXPECT_EQ(r.YDZS, 3);
    EXPECT_EQ(Joined(r.Values),
              std::to_string(kind) + "|" + FloatValue(1002, 1, kind) + "|0|20271201");
    EXPECT_EQ(Column(r, "ZQDM"), "600000");
    EXPECT_EQ(Column(r, "ZT"), "2");
  }
  ASSERT_EQ(e.Answer.size(), 1u);
  EXPECT_EQ(e.Answer[0].CXLX, "103");
  EXPECT_EQ(e.Answer[0].YDZS, 3);
  EXPECT_TRUE(e.Answer[0].Values.empty());

  // Without a code both rows of this account are written, six records in all. Index 3 is therefore
  // the first kind of row 2, with code 600002 and a date ending in 02.
  TRequestRecord all = Request("103", "100005", "555555");
  all.ZQDM.clear();
  e = Answer(all);
  ASSERT_EQ(e.Target.size(), 6u);
  EXPECT_EQ(Column(e.Target[3], "ZQDM"), "600002");
  EXPECT_EQ(Column(e.Target[3], "ZT"), "0");
  EXPECT_EQ(e.Target[3].Values[3], "20271202");
  EXPECT_EQ(e.Answer[0].YDZS, 6);
}

// Having no rows is not an error: one record still comes, so the task is not left waiting, and its
// YDZS of 0 tells it that nothing follows.
TEST(ReplyGenerator, AnAccountWithoutRowsAnswersWithACountOfZero) {
  TExecution e = Answer(Request("4", "100002", "222222"));
  ASSERT_EQ(e.Answer.size(), 1u);
  EXPECT_EQ(e.Answer[0].YDZS, 0);
  EXPECT_TRUE(e.Answer[0].Values.empty());

  e = Answer(Request("0", "100002", "222222"));
  ASSERT_EQ(e.Answer.size(), 1u);
  EXPECT_EQ(e.Answer[0].YDZS, 0);

  // The task needs the kind (value 0) to read a target record.
  e = Answer(Request("103", "100002", "222222"));
  ASSERT_EQ(e.Target.size(), 1u);
  EXPECT_EQ(e.Target[0].YDZS, 0);
  EXPECT_EQ(Joined(e.Target[0].Values), "0");
  ASSERT_EQ(e.Answer.size(), 1u);
  EXPECT_EQ(e.Answer[0].YDZS, 0);
}

// The record still carries the request's WBZDYXH, so the refusal can be matched to its request.
// The error account asks for type 103 with the right password, which shows that its error comes
// before any target record.
TEST(ReplyGenerator, RefusalsAreOneErrorRecordInTheAnswerFile) {
  const struct {
    const char* name;
    TRequestRecord request;
    std::string key;
    TOutcome outcome;
    std::int32_t code;
    std::string text;
  } cases[] = {
      {"unknown account", Request("0", "999"), "KsDemo7", TOutcome::kUnknownAccount, 101,
       "资金账号[999]不存在"},
      {"wrong password", Request("0", "100001", "111112"), "KsDemo7", TOutcome::kWrongPassword, 102,
       "资金账号[100001]密码错误"},
      {"other key", Request("0"), "XsDemo7", TOutcome::kWrongPassword, 102,
       "资金账号[100001]密码错误"},
      {"error account", Request("103", "100003", "333333"), "KsDemo7", TOutcome::kErrorReply, 1001,
       "资金账号已冻结"},
  };
  for (const auto& c : cases) {
    const TExecution e = Answer(c.request, c.key);
    EXPECT_EQ(e.Outcome, c.outcome) << c.name;
    ASSERT_EQ(e.Answer.size(), 1u) << c.name;
    EXPECT_TRUE(e.Target.empty()) << c.name;
    EXPECT_EQ(e.Answer[0].SBDM, c.code) << c.name;
    // The reply text is GBK and the expected one UTF-8, so it is converted before the comparison.
    EXPECT_EQ(platform::GbkToUtf8(e.Answer[0].SBYY), c.text) << c.name;
    EXPECT_EQ(e.Answer[0].YDZS, 0) << c.name;
    EXPECT_EQ(e.Answer[0].WBZDYXH, 1002) << c.name;
  }
}

// Execute only passes the time on, in milliseconds, and does not wait itself. An account without
// the option gives 0.
TEST(ReplyGenerator, HoldLockComesWithTheAccount) {
  EXPECT_EQ(Answer(Request("0", "100004", "444444")).HoldLockMs, 500u);
  EXPECT_EQ(Answer(Request("0")).HoldLockMs, 0u);
}

}  // namespace
}  // namespace kestrel::norv
