// Two independent DBF readers (python3-dbf and pgdbf) read what the engine
// writes, with the same values: the file format is the contract with the
// batch-order client.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

struct Row {
  const char* cxlx;
  const char* tzxx;  // UTF-8 here, GBK in the file
  double wtjg;
  int ksrq;
  int wbzdyxh;
};
// The rows cover multi-byte text and empty text, the smallest negative step of a price with four
// decimals, a number that fills all nine places of WBZDYXH, and a negative one.
const Row kRows[] = {
    {"4", "上海营业部", 12.5, 20240105, 123},
    {"0", "深圳", -0.0001, 19991231, 999999999},
    {"10", "", 0, 0, -5},
};

// SetUp runs before each test, so both tests get their own folder with one request file without
// records and one holding kRows.
class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    empty_ = dir_.File("RZRQ_CX1.dbf");
    EnsureRequestFile(empty_);
    filled_ = dir_.File("RZRQ_CX2.dbf");
    EnsureRequestFile(filled_);
    // Local to SetUp, so the writing object is gone before an outside reader opens the file.
    TZtDBF dbf;
    OpenExchangeFile(dbf, filled_);
    // Five columns are set and the others stay blank; the tests use SQFL and BYZD to see how a
    // reader takes blanks.
    for (const Row& row : kRows) {
      dbf.Append();
      dbf.FieldByName("CXLX").SetAsString(row.cxlx);
      dbf.FieldByName("TZXX").SetAsString(platform::Utf8ToGbk(row.tzxx));
      dbf.FieldByName("WTJG").SetAsFloat(row.wtjg);
      dbf.FieldByName("KSRQ").SetAsInteger(row.ksrq);
      dbf.FieldByName("WBZDYXH").SetAsInteger(row.wbzdyxh);
      dbf.Post();
    }
  }

  test::TempDir dir_;
  std::string empty_;
  std::string filled_;
};

TEST_F(InteropTest, PythonDbfReadsTheSameValues) {
  const std::string script = dir_.File("read.py");
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before Python starts. Code page cp936 is GBK, the encoding of the text in the file.
  std::ofstream(script) << R"(import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp936')
t.open()
print(len(t))
print(','.join(dbf.field_names(t)))
for r in t:
    print('|'.join([r.cxlx.strip(), r.tzxx.strip(), '%.4f' % r.wtjg, str(r.ksrq), str(r.wbzdyxh),
                    str(r.sqfl), repr(r.byzd)]))
)";
  const test::CommandResult empty =
      test::RunCommand("/usr/bin/python3 '" + script + "' '" + empty_ + "'");
  ASSERT_EQ(empty.exit_code, 0) << empty.output;
  std::string names;
  // The expected column list comes from the layout lines, in lower case because the script's
  // output has the names that way.
  for (const std::string& line : RequestFileLayout()) {
    std::string name = GetDelimitedItem(line, '|', 1);
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    names += (names.empty() ? "" : ",") + name;
  }
  EXPECT_EQ(empty.output, "0\n" + names + "\n");

  const test::CommandResult filled =
      test::RunCommand("/usr/bin/python3 '" + script + "' '" + filled_ + "'");
  ASSERT_EQ(filled.exit_code, 0) << filled.output;
  std::ostringstream expected;
  expected << "3\n" << names << "\n";
  for (const Row& row : kRows) {
    char price[32];
    // The script prints the price with the same format, so text is compared and not floating-point
    // values: 12.5 is "12.5000" on both sides.
    std::snprintf(price, sizeof price, "%.4f", row.wtjg);
    // Blank numeric columns read as None, blank text as spaces.
    expected << row.cxlx << "|" << row.tzxx << "|" << price << "|" << row.ksrq << "|" << row.wbzdyxh
             << "|None|'  '\n";
  }
  EXPECT_EQ(filled.output, expected.str());
}

TEST_F(InteropTest, PgdbfReadsTheSameValues) {
  const test::CommandResult result = test::RunCommand("pgdbf -s GBK '" + filled_ + "'");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The columns from CREATE TABLE, the rows between COPY and "\.".
  std::istringstream in(result.output);
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  bool copying = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("CREATE TABLE", 0) == 0) {
      // Each piece between commas starts with a column name. This relies on types without a comma
      // of their own: one like NUMERIC(11,4) would add a piece and fail the check for 33 columns.
      std::istringstream defs(line.substr(line.find('(') + 1));
      for (std::string def; std::getline(defs, def, ',');) {
        std::istringstream words(def);
        std::string name;
        words >> name;
        columns.push_back(name);
      }
    } else if (line.rfind("\\COPY", 0) == 0) {
      copying = true;
    } else if (line == "\\.") {
      copying = false;
    } else if (copying) {
      std::vector<std::string> values;
      // The added tab keeps an empty last cell: getline gives one cell for "a" followed by a tab,
      // but two once another tab follows.
      std::istringstream cells(line + "\t");
      for (std::string cell; std::getline(cells, cell, '\t');) values.push_back(cell);
      rows.push_back(values);
    }
  }
  ASSERT_EQ(columns.size(), 33u) << result.output;
  ASSERT_EQ(rows.size(), 3u) << result.output;
  auto value = [&](std::size_t row, const std::string& column) {
    const auto at = std::find(columns.begin(), columns.end(), column);
    EXPECT_NE(at, columns.end()) << column;
    // EXPECT_NE does not stop the test, so an unknown column still gets here; at() then throws
    // instead of reading past the row.
    return rows[row].at(static_cast<std::size_t>(at - columns.begin()));
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Row& row = kRows[i];
    char price[32];
    // Four decimals, as stored in WTJG, so the text can be compared directly.
    std::snprintf(price, sizeof price, "%.4f", row.wtjg);
    EXPECT_EQ(value(i, "cxlx"), row.cxlx);
    EXPECT_EQ(value(i, "tzxx"), row.tzxx);
    EXPECT_EQ(value(i, "wtjg"), price);
    EXPECT_EQ(value(i, "ksrq"), std::to_string(row.ksrq));
    EXPECT_EQ(value(i, "wbzdyxh"), std::to_string(row.wbzdyxh));
    // COPY text writes a null as \N, so a blank number must not arrive as 0.
    EXPECT_EQ(value(i, "sqfl"), "\\N");  // blank number
  }
}

}  // namespace
}  // namespace kestrel
