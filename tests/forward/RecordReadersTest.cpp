// The record readers on reply files in the client's layouts: what each query
// type reads, the records that are not accepted, their marks and log lines.
#include <gtest/gtest.h>

#include "dbf/DataDefineUnit.h"
#include "forward/ReadAnswerRecord.h"
#include "forward/ReadTargetRecord.h"
#include "forward/ReplyTestSupport.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::AppendReply;
using test::MarkOf;

// Value n is n.5, so Numbers(3) gives "0.5|1.5|2.5" and a check on Floats[k] tells which position
// was read. The separator goes before each value but the first, so no empty value trails.
std::string Numbers(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += (n ? "|" : "") + std::to_string(n) + ".5";
  return text;
}

class RecordReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CreateAnswerFile(t_.AnswerPath());
    test::CreateTargetFile(t_.TargetPath());
  }

  TTaskState& task() { return t_.task(); }

  bool Read(TDbfOpt& file, const std::string& path, std::int32_t rec_no, TResponseData& record,
            bool (*reader)(TTaskState&, TDbfOpt&, TValueList&, TResponseData&)) {
    if (!file.Dbf) {
      file.Dbf = std::make_unique<TZtDBF>();
      OpenExchangeFile(*file.Dbf, path);
    }
    file.Dbf->Refresh();
    file.Dbf->Go(rec_no);
    return reader(task(), file, values_, record);
  }
  bool ReadAnswer(std::int32_t rec_no, TResponseData& record) {
    return Read(answer_file_, t_.AnswerPath(), rec_no, record, &ReadAnswerRecord);
  }
  bool ReadTarget(std::int32_t rec_no, TResponseData& record) {
    return Read(target_file_, t_.TargetPath(), rec_no, record, &ReadTargetRecord);
  }
  std::int32_t Answer(const test::TColumnValues& values) {
    return AppendReply(t_.AnswerPath(), values);
  }
  std::int32_t Target(const test::TColumnValues& values) {
    return AppendReply(t_.TargetPath(), values);
  }

  test::ReplyTask t_;
  // What the readers own.
  TDbfOpt answer_file_, target_file_;
  TValueList values_;
};

TEST_F(RecordReadersTest, RecordsWithAProcessedMarkAreNotAccepted) {
  for (const char* mark : {"X", " X", "F", "Y", "Xa"}) {
    const auto rec =
        Answer({{"CXLX", "0"}, {"WBZDYXH", "5"}, {"YDZS", "1"}, {"TSBS", "1|2"}, {"BYZD", mark}});
    TResponseData record;
    EXPECT_FALSE(ReadAnswer(rec, record)) << "mark [" << mark << "]";
    EXPECT_EQ(answer_file_.LastRecNo, 0);
  }
  const auto rec = Answer({{"CXLX", "0"}, {"WBZDYXH", "5"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  TResponseData record;
  EXPECT_TRUE(ReadAnswer(rec, record));
  EXPECT_EQ(record.RecNum, rec);
  EXPECT_EQ(record.SendId, 5);
  EXPECT_EQ(answer_file_.LastRecNo, rec);
}

// The two columns are joined before the text is split: "1000.5|2" and "00" become "1000.5|200".
// Splitting TSBS by itself would give 2 as the second value.
TEST_F(RecordReadersTest, ValuesRunOnFromTSBSIntoTSBS2) {
  const auto rec = Answer(
      {{"CXLX", "0"}, {"WBZDYXH", "7"}, {"YDZS", "1"}, {"TSBS", "1000.5|2"}, {"TSBS2", "00"}});
  TResponseData record;
  ASSERT_TRUE(ReadAnswer(rec, record));
  EXPECT_EQ(record.Floats[0], 1000.5);
  EXPECT_EQ(record.Floats[1], 200);
  EXPECT_EQ(record.QueryType, "0");
}

// The reader's list is kept from record to record: a short list after a long
// one has only its own values, in either file.
TEST_F(RecordReadersTest, AKeptValueListCarriesNothingIntoTheNextRecord) {
  const struct {
    const char* tsbs;
    const char* tsbs2;
    std::size_t values;  // in the answer record's list
    double value0;
    bool target_read;  // "1|" + the same list: kind 1 needs values 1 and 3
  } cases[] = {
      {"1000.5|2", "00|3|4|5|6", 6, 1000.5, true},
      {"7", "", 1, 7, false},
      {"", "8", 1, 8, false},
      {"9.25|1|", "", 2, 9.25, true},  // the target list's closing space is value 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tsbs) + "+" + c.tsbs2);
    TResponseData answer;
    ASSERT_TRUE(ReadAnswer(
        Answer(
            {{"CXLX", "1"}, {"WBZDYXH", "7"}, {"YDZS", "1"}, {"TSBS", c.tsbs}, {"TSBS2", c.tsbs2}}),
        answer));
    EXPECT_EQ(values_.pieces.size(), c.values);
    EXPECT_EQ(answer.Floats[0], c.value0);
    TResponseData target;
    EXPECT_EQ(ReadTarget(Target({{"CXLX", "103"},
                                 {"WBZDYXH", "7"},
                                 {"YDZS", "1"},
                                 {"TSBS", std::string("1|") + c.tsbs},
                                 {"TSBS2", c.tsbs2}}),
                         target),
              c.target_read);
    if (c.target_read) {
      EXPECT_EQ(target.AssureRatio, c.value0);
    }
  }
}

TEST_F(RecordReadersTest, QueryTypeFourReadsColumnsAndValuesOnlyWithRows) {
  const test::TColumnValues columns = {{"CXLX", "4"},      {"WBZDYXH", "9"}, {"RQ", "20261222"},
                                       {"LSH", "L1"},      {"JYSC", "1"},    {"GDDM", "A01"},
                                       {"ZQDM", "600000"}, {"FZLX", "0"},    {"TCLX", "2"},
                                       {"TCBH", "P9"},     {"HYBH", "H7"},   {"TSBS", Numbers(12)}};
  auto with_rows = columns;
  with_rows["YDZS"] = "3";
  TResponseData record;
  ASSERT_TRUE(ReadAnswer(Answer(with_rows), record));
  EXPECT_EQ(record.InitDate, 20261222);
  EXPECT_EQ(record.SerialNo, "L1");
  EXPECT_EQ(record.StockCode, "600000");
  EXPECT_EQ(record.CashgroupProp, 2);
  EXPECT_EQ(record.CompactId, "H7");
  EXPECT_EQ(record.Floats[10], 10.5);
  EXPECT_EQ(record.BackDate, 0) << "value 11 read as integer: 11.5 is not one";

  auto no_rows = columns;
  no_rows["YDZS"] = "0";
  // Empty text would be too short for the values of this type, so acceptance shows that it is not
  // looked at when the row count is 0.
  no_rows["TSBS"] = "";
  TResponseData empty;
  ASSERT_TRUE(ReadAnswer(Answer(no_rows), empty)) << "no values are read for 0 rows";
  EXPECT_EQ(empty.AnswerCount, 0);
  EXPECT_EQ(empty.InitDate, 20261222);
  EXPECT_EQ(empty.CompactId, "") << "read only with rows";
}

// Three lengths are tried for type 608: 25 values are read in full, 24 are taken with the last two
// places set to zero, and 22 are refused.
TEST_F(RecordReadersTest, A608RecordGivesTheLastTwoZeroWithTwentyFourValuesAndFailsWithTwentyTwo) {
  TResponseData old_client;
  ASSERT_TRUE(
      ReadAnswer(Answer({{"CXLX", "608"}, {"WBZDYXH", "3"}, {"YDZS", "1"}, {"TSBS", Numbers(24)}}),
                 old_client));
  EXPECT_EQ(old_client.Floats[22], 22.5);
  // The text does hold 23.5 at this index. With 24 values it is dropped, so that both of the last
  // places are zero and not just the missing one.
  EXPECT_EQ(old_client.Floats[23], 0);
  EXPECT_EQ(old_client.Floats[24], 0);

  TResponseData full;
  ASSERT_TRUE(ReadAnswer(
      Answer({{"CXLX", "608"}, {"WBZDYXH", "3"}, {"YDZS", "1"}, {"TSBS", Numbers(25)}}), full));
  EXPECT_EQ(full.Floats[24], 24.5);

  const auto short_rec =
      Answer({{"CXLX", "608"}, {"WBZDYXH", "31"}, {"YDZS", "1"}, {"TSBS", Numbers(22)}});
  TResponseData too_short;
  EXPECT_FALSE(ReadAnswer(short_rec, too_short));
  EXPECT_EQ(MarkOf(t_.AnswerPath(), short_rec), "") << "met again on later scans";
  const auto host = t_.HostLinesWith(GBK("获取回报数据时出错:"));
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].level, kHostLogError);
  // The host line carries the number of values found, here 22, while the log line below names the
  // record and its sender id.
  EXPECT_NE(host[0].text.find("(22)"), std::string::npos) << host[0].text;
  const std::string line = GBK("取回报数据出错,行号=") + std::to_string(short_rec) + ",isendid=31";
  EXPECT_EQ(t_.LogLinesWith(line).size(), 1u);
}

TEST_F(RecordReadersTest, AnAcknowledgementIsMarkedAndOpensTheTargetFile) {
  Answer({{"CXLX", "0"}, {"WBZDYXH", "1"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  const auto rec = Answer({{"CXLX", "103"}, {"WBZDYXH", "4"}, {"YDZS", "1"}});
  TResponseData record;
  EXPECT_FALSE(ReadAnswer(rec, record)) << "never reaches the matcher";
  EXPECT_TRUE(task().AnswerSeen.load());
  EXPECT_EQ(MarkOf(t_.AnswerPath(), rec), "X");
  EXPECT_EQ(answer_file_.LastRecNo, rec);
}

TEST_F(RecordReadersTest, AnUnknownQueryTypeIsMarkedFAndStillAccepted) {
  const auto rec = Answer({{"CXLX", "55"}, {"WBZDYXH", "4"}, {"YDZS", "1"}});
  TResponseData record;
  EXPECT_TRUE(ReadAnswer(rec, record));
  EXPECT_EQ(MarkOf(t_.AnswerPath(), rec), "F");
  EXPECT_EQ(answer_file_.LastRecNo, rec);
}

// TSBS is left out on purpose. A 608 record with one row and too few values is refused, so
// acceptance depends on the error code being looked at first.
TEST_F(RecordReadersTest, AnErrorReplyIsAcceptedWithoutReadingItsValues) {
  const auto rec = Answer({{"CXLX", "608"},
                           {"WBZDYXH", "4"},
                           {"YDZS", "1"},
                           {"SBDM", "1001"},
                           {"SBYY", GBK("资金账号不存在")}});
  TResponseData record;
  ASSERT_TRUE(ReadAnswer(rec, record));
  EXPECT_EQ(record.ErrorCode, 1001);
  EXPECT_EQ(record.ErrorMessage, GBK("资金账号不存在"));
}

TEST_F(RecordReadersTest, AMissingColumnFailsOnlyTheRecordsThatNeedIt) {
  const std::string path = t_.AnswerPath() + ".short.dbf";
  ASSERT_TRUE(CreateDBFFile(path, {"SBDM|N|9", "SBYY|C|64", "CXLX|C|4", "BYZD|C|2", "WBZDYXH|N|9",
                                   "YDZS|N|9", "TSBS|C|254", "TSBS2|C|254"}));
  const auto fine =
      AppendReply(path, {{"CXLX", "0"}, {"WBZDYXH", "2"}, {"YDZS", "1"}, {"TSBS", "1|2"}});
  const auto needs_dwc = AppendReply(path, {{"CXLX", "101"}, {"WBZDYXH", "2"}, {"YDZS", "1"}});
  TResponseData a, b;
  EXPECT_TRUE(Read(answer_file_, path, fine, a, &ReadAnswerRecord));
  EXPECT_FALSE(Read(answer_file_, path, needs_dwc, b, &ReadAnswerRecord));
  EXPECT_EQ(t_.HostLinesWith(GBK("找不到字段") + "DWC").size(), 1u);
}

// The first value of TSBS is the kind, and it decides which status and which ratio are filled. ZT
// 2 becomes "1" and ZT 1 becomes "0", with blanks around the digit ignored.
TEST_F(RecordReadersTest, TargetRecordsGiveTheirKindsValuesAndStatus) {
  struct Case {
    const char* kind;
    const char* zt;
    // A pointer to member lets each case name the status field its kind must fill, so one loop
    // checks all three fields.
    std::string TResponseData::*status;
    const char* expected;
  };
  const Case cases[] = {{"1", "2", &TResponseData::AssureStatus, "1"},
                        {"2", "2", &TResponseData::FinanceStatus, "1"},
                        {"2", "1", &TResponseData::FinanceStatus, "0"},
                        {"3", " 2 ", &TResponseData::ShortsellStatus, "1"}};
  for (const Case& c : cases) {
    const auto rec = Target({{"CXLX", "103"},
                             {"WBZDYXH", "6"},
                             {"YDZS", "2"},
                             {"ZQDM", "600000"},
                             {"JYSC", "1"},
                             {"ZT", c.zt},
                             {"TSBS", std::string(c.kind) + "|1.5|x|2027"},
                             {"TSBS2", "0630"}});
    TResponseData record;
    ASSERT_TRUE(ReadTarget(rec, record)) << c.kind;
    EXPECT_TRUE(record.FromTargetFile);
    EXPECT_EQ(record.TargetKind, c.kind);
    EXPECT_EQ(record.*c.status, c.expected) << c.kind << " ZT " << c.zt;
    // The date is cut across the columns: "2027" ends TSBS and "0630" is TSBS2, giving 20270630.
    // The "x" before it is no number and does not make the record fail.
    EXPECT_EQ(record.EndDate, 20270630);
    EXPECT_EQ(record.StockCode, "600000");
    // Kind 1 puts the second value into AssureRatio, kinds 2 and 3 into BailRatio. The std::string
    // makes this a comparison of text and not of pointers.
    EXPECT_EQ(c.kind == std::string("1") ? record.AssureRatio : record.BailRatio, 1.5);
    EXPECT_EQ(record.ErrorCode, 0);
  }
  // Type 0 belongs to the answer file. In the target file it counts as unknown and is treated as
  // type 55 is in the answer file: marked F, but handed on.
  const auto other = Target({{"CXLX", "0"}, {"WBZDYXH", "6"}, {"YDZS", "1"}});
  TResponseData record;
  EXPECT_TRUE(ReadTarget(other, record)) << "accepted all the same";
  EXPECT_EQ(MarkOf(t_.TargetPath(), other), "F");
}

}  // namespace
}  // namespace kestrel
