// The request mappings: a request row in, the record read back from the
// request file, every column compared.
#include "forward/RequestMappings.h"

#include <gtest/gtest.h>

#include "forward/RequestFixture.h"
#include "forward/RequestWriter.h"
#include "forward/ScrambleInverse.h"
#include "messaging/Q7SDK.h"
#include "platform/File.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

using test::RequestRow;

constexpr std::int32_t kSenderId = 123456789;  // nine digits: fills WBZDYXH exactly

// A row carrying every field any mapping reads, each with its own value.
RequestRow FullRow() {
  // query_type 5 becomes 605 for 705, and entrust_type 9 becomes 1 for 702. A converted code in
  // the table below therefore differs from the text sent.
  return {{"branch_no", "8"},
          {"fund_account", "10086"},
          {"password", "pw123456"},
          {"c_entrust_direction", "2"},
          {"entrust_type", "9"},
          {"stock_code", "600000"},
          {"exchange_type", "1"},
          {"stock_account", "A123456789"},
          {"entrust_price", "10.5"},
          {"entrust_prop", "0"},
          {"cashgroup_prop", "2"},
          {"positionid", "P01"},
          {"position_str", "POS000123"},
          {"request_num", "50"},
          {"begin_date", "20260101"},
          {"end_date", "20261231"},
          {"query_type", "5"},
          {"vc_entrust_ip", "10.0.0.8"},
          {"vc_entrust_station", "MAC-01"},
          {"vc_entrust_dkid", "DK1"},
          {"vc_entrust_site_ext", "SITE"}};
}

// The row comes in by value, so the caller's stays unchanged. A name the row lacks changes nothing
// and reports nothing: a misspelt field would silently test the plain row.
RequestRow With(RequestRow row, const std::string& name, const std::string& value) {
  for (auto& field : row) {
    if (field.first == name) field.second = value;
  }
  return row;
}

// Map takes one row through packing, unpacking and DealFunc into the writer's open request file.
// The tests then read the record back from the file's bytes, so they check what is stored and not
// what the mapping meant to store.
class RequestMappingsTest : public test::RequestFixture {
 protected:
  void SetUp() override {
    // The key is exchange_type, an underscore and entrust_prop. FullRow has 1 and 0, finds this
    // entry and gets price type 3.
    task_.PriceTypes.Add("1_0", new TPriceType{"1", "3", "0"});
    // An entry that exists but has an empty price type, for the case where the lookup succeeds and
    // still yields nothing.
    task_.PriceTypes.Add("2_0", new TPriceType{"2", "", "0"});
    OpenRequestFileForRun(task_, writer_);
  }

  // The mapping's result for one row.
  std::int32_t Map(std::int32_t func_no, const RequestRow& row,
                   std::int32_t sender_id = kSenderId) {
    const std::string body = test::PackBody({row});
    Q7Ptr<IR4UnPacker> unpacker = NewUnPacker(body.data(), static_cast<std::int32_t>(body.size()));
    const TRequestMapping* mapping = FindRequestMapping(func_no);
    EXPECT_NE(mapping, nullptr);
    // DealFunc gives 0 or -1 in these tests. -2 keeps a missing mapping from passing as an
    // expected failure.
    if (mapping == nullptr) return -2;
    return DealFunc(task_, *mapping, sender_id, *unpacker, writer_.RequestFile);
  }

  // The trimmed text of one column of the last record.
  std::string LastColumn(const std::string& column) {
    // Only trailing blanks are cut, so a leading blank in a value stays visible. A column name
    // that is not in the layout makes at() throw.
    const auto records = Records();
    if (records.empty()) return "<no record>";
    std::string value = records.back().columns.at(column);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
  }
};

// What each function writes into the columns that differ between functions
// (empty: the column stays blank).
struct MappingCase {
  std::int32_t func_no;
  const char* CXLX;
  const char* WTFX;
  const char* ZQDM;
  const char* WTJG;
  const char* WTJGLX;
  const char* TCLX;
  const char* TCBH;
  const char* DWC;
  const char* QQHS;
  const char* KSRQ;
  const char* JSRQ;
};

// clang-format off
const MappingCase kMappingCases[] = {
//  func  CXLX   WTFX ZQDM      WTJG       WTJGLX TCLX TCBH   DWC          QQHS  KSRQ        JSRQ
  {701, "0",   "2", "600000", "10.5000", "3",   "2", "",    "",          "",   "",         ""},
  {702, "0",   "1", "600000", "10.5000", "3",   "2", "P01", "",          "",   "",         ""},
  {703, "0",   "[", "600000", "10.5000", "3",   "2", "P01", "",          "",   "",         ""},
  {714, "103", "2", "600000", "10.5000", "3",   "2", "",    "",          "",   "",         ""},
  {715, "103", "{", "600000", "10.5000", "3",   "2", "",    "",          "",   "",         ""},
  {716, "103", "[", "600000", "10.5000", "3",   "2", "",    "",          "",   "",         ""},
  {705, "605", "2", "600000", "",        "0",   "",  "",    "",          "",   "",         ""},
  {706, "4",   "[", "600000", "",        "",    "2", "P01", "POS000123", "50", "20260101", "20261231"},
  {720, "4",   "{", "600000", "",        "",    "2", "P01", "POS000123", "50", "20260101", "20261231"},
  {721, "608", "",  "",       "",        "",    "",  "",    "",          "",   "",         ""},
  {722, "609", "",  "",       "",        "",    "",  "",    "",          "",   "",         ""},
};
// clang-format on

TEST_F(RequestMappingsTest, EachFunctionWritesItsColumnsAndLeavesTheOthersBlank) {
  for (const MappingCase& c : kMappingCases) {
    SCOPED_TRACE(c.func_no);
    // The records of earlier cases stay in the file, so each case checks that exactly one was
    // added and looks at the last.
    const std::size_t before = Records().size();
    ASSERT_EQ(Map(c.func_no, FullRow()), 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), before + 1);
    const test::RequestRecord& record = records.back();
    // In a DBF file a blank flag marks a record that is not deleted.
    EXPECT_EQ(record.deletion_flag, ' ');

    // Columns given as literals are the same for every function, even for 721 and 722, which leave
    // the stock code blank. Those taken from c differ by function.
    const std::map<std::string, std::string> expected = {
        {"CXLX", c.CXLX},     {"YYBDM", "8"},    {"ZJZH", "10086"},      {"WTFX", c.WTFX},
        {"ZQDM", c.ZQDM},     {"JYSC", "1"},     {"GDDM", "A123456789"}, {"WTJG", c.WTJG},
        {"WTJGLX", c.WTJGLX}, {"TCLX", c.TCLX},  {"TCBH", c.TCBH},       {"DWC", c.DWC},
        {"QQHS", c.QQHS},     {"KSRQ", c.KSRQ},  {"JSRQ", c.JSRQ},       {"WBZDYXH", "123456789"},
        {"IP", "10.0.0.8"},   {"MAC", "MAC-01"}, {"VOL", "DK1"},         {"TZXX", "SITE"},
        {"TZXX2", ""}};
    // The loop runs over the file's layout and not over the expected map, so a column missing from
    // the map must be blank. A mapping that writes one column too many fails here.
    for (const test::LayoutColumn& column : test::RequestColumns()) {
      const std::string& stored = record.columns.at(column.name);
      if (column.name == "ZJZHMM") {
        // The password is stored scrambled, so it is turned back before the comparison. It takes
        // the first 18 bytes, and the other 110 of the 128 must be blank.
        EXPECT_EQ(test::Descramble(stored.substr(0, 18), test::kScrambleKey), "pw123456");
        EXPECT_EQ(stored.substr(18), std::string(128 - 18, ' '));
        continue;
      }
      const auto it = expected.find(column.name);
      EXPECT_EQ(stored, test::Stored(column, it == expected.end() ? "" : it->second))
          << column.name;
    }
  }
  EXPECT_TRUE(LogLines("error").empty());
}

TEST_F(RequestMappingsTest, QueryTypeOf705AndDirectionOf702AreConvertedAsExactText) {
  // 5 to 8 become 605 to 608 and other texts pass through unchanged. " 5" is not taken for 5. The
  // blank after "104 " cannot be seen here, since LastColumn cuts it.
  const std::pair<const char*, const char*> query_types[] = {
      {"5", "605"}, {"6", "606"}, {"7", "607"}, {"8", "608"},    {"104", "104"},
      {"0", "0"},   {"1", "1"},   {" 5", " 5"}, {"104 ", "104"}, {"", ""}};
  for (const auto& [query_type, code] : query_types) {
    ASSERT_EQ(Map(705, With(FullRow(), "query_type", query_type)), 0);
    EXPECT_EQ(LastColumn("CXLX"), code) << "[" << query_type << "]";
  }
  // An entrust_type without a code leaves WTFX blank instead of passing through. Case counts: A
  // gives "(", a gives nothing.
  const std::pair<const char*, const char*> directions[] = {
      {"6", "{"}, {"7", "]"}, {"9", "1"}, {"A", "("}, {"B", ""}, {"a", ""}, {"", ""}};
  for (const auto& [entrust_type, direction] : directions) {
    ASSERT_EQ(Map(702, With(FullRow(), "entrust_type", entrust_type)), 0);
    EXPECT_EQ(LastColumn("WTFX"), direction) << "[" << entrust_type << "]";
  }
}

TEST_F(RequestMappingsTest, PriceTypeWithoutEntryOrWithEmptyEntryIsZero) {
  const struct {
    const char* exchange_type;
    const char* entrust_prop;
    const char* price_type;
  } cases[] = {
      {"1", "0", "3"},   // listed
      {"1", "1", "0"},   // no entry
      {"2", "0", "0"},   // entry with an empty price type
      {" 1", "0", "0"},  // the key is not trimmed
  };
  for (const auto& c : cases) {
    RequestRow row =
        With(With(FullRow(), "exchange_type", c.exchange_type), "entrust_prop", c.entrust_prop);
    ASSERT_EQ(Map(701, row), 0);
    // The missing price type is a written "0", not a blank column.
    EXPECT_EQ(LastColumn("WTJGLX"), c.price_type) << c.exchange_type << "_" << c.entrust_prop;
  }
}

TEST_F(RequestMappingsTest, SiteTextIsSplitAfter254Bytes) {
  const std::string text300 = [] {
    std::string text;
    // The letters run in a cycle of 26, so a split one byte off would show: byte 254 is u, the
    // first letter of TZXX2. There are no blanks for LastColumn to cut.
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }();
  // 254 fills TZXX and leaves TZXX2 blank, 255 moves a single byte over, and 300 moves 46.
  for (const std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    const std::string site = text300.substr(0, length);
    ASSERT_EQ(Map(721, With(FullRow(), "vc_entrust_site_ext", site)), 0);
    EXPECT_EQ(LastColumn("TZXX"), site.substr(0, 254));
    EXPECT_EQ(LastColumn("TZXX2"), length > 254 ? site.substr(254) : "");
  }
  EXPECT_EQ(LastColumn("TZXX2").size(), 46u);
}

TEST_F(RequestMappingsTest, FailuresGiveMinusOneNoRecordAndTheStepReached) {
  // A number that is no number fails while the columns are written.
  EXPECT_EQ(Map(706, With(FullRow(), "request_num", "many")), -1);
  // A sender id that WBZDYXH would cut is refused, never written cut.
  EXPECT_EQ(Map(721, FullRow(), 1000000000), -1);
  // The client holds the append lock: Post times out.
  platform::File client =
      platform::File::Open(task_.RequestFileName, platform::FileMode::kOpenExisting);
  ASSERT_TRUE(client.TryLock(0x40000000, 0xC0000000));
  // A short lock timeout, so that Post gives up soon while the client keeps its lock.
  writer_.RequestFile.Dbf->SetLockTimeout(20);
  EXPECT_EQ(Map(715, FullRow()), -1);
  client = platform::File();
  // The request file is not open: Append fails.
  CloseRequestFileForRun(writer_);
  EXPECT_EQ(Map(701, FullRow()), -1);
  // A table object that was never opened must fail in the same way as one that was closed.
  writer_.RequestFile.Dbf = std::make_unique<TZtDBF>();
  EXPECT_EQ(Map(705, FullRow()), -1);

  EXPECT_TRUE(Records().empty());
  const auto lines = LogLines("error");
  // One line for each of the five calls, in call order. ErrCode tells the step reached: 0 when
  // Append fails, 1 while the columns are written, 2 at Post.
  ASSERT_EQ(lines.size(), 5u);
  // rfind with position 0 matches only at the start of the line, so the rest of the message stays
  // open. The next check asks only that it names the field.
  EXPECT_EQ(lines[0].rfind(GBK("DealFunc706 发生未知异常ErrCode=1, ErrMsg="), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("request_num"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            GBK("DealFunc721 发生未知异常ErrCode=1, ErrMsg=SenderID1000000000超出WBZDYXH的范围"));
  EXPECT_EQ(lines[2].rfind(GBK("DealFunc715 发生未知异常ErrCode=2, ErrMsg=") +
                               task_.RequestFileName + GBK("加锁失败:尝试加锁次数:"),
                           0),
            0u)
      << lines[2];
  EXPECT_EQ(lines[3], GBK("DealFunc701 发生未知异常ErrCode=0, ErrMsg=文件尚未打开"));
  EXPECT_EQ(lines[4], GBK("DealFunc705 发生未知异常ErrCode=0, ErrMsg=文件尚未打开"));
}

}  // namespace
}  // namespace kestrel
