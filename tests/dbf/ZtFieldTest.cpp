// The column text encoding: what each setter stores and what the getters read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dbf/DbfTestSupport.h"
#include "dbf/ZtDBF.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// Checks the field encoding in the record buffer, apart from file writing. SetUp creates a file
// with text and numeric columns, opens it and calls Append, so a test starts with a new record
// that setters can fill. Setter tests compare the raw bytes from Stored, getter tests read values
// back through WIDE and NUM4, and the last two tests cover Post and Close.
class ZtFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("enc.dbf");
    ASSERT_TRUE(CreateDBFFile(
        path_, {"TXT|C|4", "NUM2|N|2", "NUM4|N|4", "PRICE|F|11|4", "WIDE|C|20", "FRAC|F|10|8"}));
    dbf_.SetFileName(path_);
    dbf_.Open();
    dbf_.Append();
  }

  // Returns the full width with its padding, which AsString would not show because it drops
  // trailing spaces.
  std::string Stored(const std::string& field) {
    TField& f = dbf_.FieldByName(field);
    return std::string(dbf_.RecordBuffer() + f.Displacement(),
                       static_cast<std::size_t>(f.Length()));
  }

  // Declared before dbf_ and so destroyed after it: the table object goes before its directory.
  test::TempDir dir_;
  std::string path_;
  TZtDBF dbf_;
};

TEST_F(ZtFieldTest, SettersStoreTheFixedEncoding) {
  struct Case {
    const char* field;
    std::function<void(TField&)> set;
    std::string stored;
  };
  // Values are padded to the column width or cut at its right end without an error. So 1e12 in the
  // 11-wide PRICE keeps its first 11 digits and no longer holds the same number. Padding depends
  // on the setter as well as the type: in TXT, SetAsFloat(7) aligns right but SetAsInteger(5)
  // aligns left.
  const Case cases[] = {
      {"NUM2", [](TField& f) { f.SetAsString("123"); }, "12"},   // cut, whatever the type
      {"NUM4", [](TField& f) { f.SetAsString("12"); }, "  12"},  // numbers right-aligned
      {"TXT", [](TField& f) { f.SetAsString("12"); }, "12  "},   // text left-aligned
      {"TXT", [](TField& f) { f.SetAsString("ABCDEF"); }, "ABCD"},
      {"TXT", [](TField& f) { f.SetAsString(""); }, "    "},
      {"PRICE", [](TField& f) { f.SetAsString("1.5"); }, "        1.5"},
      {"PRICE", [](TField& f) { f.SetAsFloat(3.14159); }, "     3.1416"},
      {"PRICE", [](TField& f) { f.SetAsFloat(-2.5); }, "    -2.5000"},
      {"PRICE", [](TField& f) { f.SetAsFloat(0.00005); }, "     0.0001"},  // rounded
      {"PRICE", [](TField& f) { f.SetAsFloat(1e12); }, "10000000000"},     // tail cut
      {"FRAC", [](TField& f) { f.SetAsFloat(0.5); }, "0.50000000"},
      {"NUM4", [](TField& f) { f.SetAsFloat(12.6); }, "  13"},  // no decimals
      {"TXT", [](TField& f) { f.SetAsFloat(7); }, "   7"},      // padded to width
      {"NUM4", [](TField& f) { f.SetAsInteger(-42); }, " -42"},
      {"NUM4", [](TField& f) { f.SetAsInteger(123456); }, "1234"},
      {"TXT", [](TField& f) { f.SetAsInteger(5); }, "5   "},
      {"WIDE", [](TField& f) { f.SetAsString(GBK("上海")); }, GBK("上海") + std::string(16, ' ')},
  };
  for (const Case& c : cases) {
    TField& field = dbf_.FieldByName(c.field);
    // Fills the column with # first, so a setter that failed to overwrite the full width would
    // leave visible marks; the empty string must still produce four spaces.
    field.SetAsString(std::string(static_cast<std::size_t>(field.Length()), '#'));
    c.set(field);
    EXPECT_EQ(Stored(c.field), c.stored) << c.field << " <- [" << c.stored << "]";
  }
}

TEST_F(ZtFieldTest, GettersReadTextAndIntegers) {
  struct Case {
    std::string stored;  // put into WIDE as text
    const char* text;
    std::int32_t integer;
  };
  // The whole text must be a number, so 12abc gives 0, not 12. The nudge makes 0.999999999 into
  // 1.000000009 before truncation, which gives 1. The zero-byte case passes its length explicitly,
  // since a plain literal would already end at AB.
  const Case cases[] = {
      {"  42", "  42", 42},  // leading spaces stay in the text
      {"12.00", "12.00", 12},
      {"-3.7", "-3.7", -3},               // truncated toward zero
      {"0.999999999", "0.999999999", 1},  // the 1e-8 nudge
      {"1e3", "1e3", 1000},
      {"+7", "+7", 7},
      {"abc", "abc", 0},
      {"12abc", "12abc", 0},
      {"", "", 0},
      {"   ", "", 0},
      {"99999999999", "99999999999", 2147483647},  // clamped, never wrapped
      {std::string("AB\0CD", 5), "AB", 0},         // text ends at a zero byte
  };
  TField& wide = dbf_.FieldByName("WIDE");
  for (const Case& c : cases) {
    wide.SetAsString(c.stored);
    EXPECT_EQ(wide.AsString(), c.text) << "[" << c.stored << "]";
    EXPECT_EQ(wide.AsInteger(), c.integer) << "[" << c.stored << "]";
  }
  // A number stored right-aligned reads back with its padding.
  TField& qty = dbf_.FieldByName("NUM4");
  qty.SetAsInteger(42);
  // Leading spaces are kept in the text but ignored by AsInteger.
  EXPECT_EQ(qty.AsString(), "  42");
  EXPECT_EQ(qty.AsInteger(), 42);
}

TEST_F(ZtFieldTest, ValuesReachTheFileOnlyThroughPost) {
  dbf_.FieldByName("TXT").SetAsString("AB");
  dbf_.FieldByName("PRICE").SetAsFloat(9.25);
  // The file is still just its header: the setters have changed the buffer and nothing else.
  EXPECT_EQ(test::ReadAllBytes(path_).size(), static_cast<std::size_t>(dbf_.HeaderLength()));
  dbf_.Post();
  // A separate handle, so the values must come from the file. Open loads the first record, hence
  // no Go.
  TZtDBF reader;
  reader.SetFileName(path_);
  reader.Open();
  EXPECT_EQ(reader.FieldByName("txt").AsString(), "AB");
  // 9.25 with four decimals is six characters, so five spaces fill the width of 11.
  EXPECT_EQ(reader.FieldByName("Price").AsString(), "     9.2500");
}

TEST_F(ZtFieldTest, FieldOfAClosedFileRaisesNotOpen) {
  // Fetched before Close on purpose: a reference kept by a caller must raise once the file is
  // closed, not return old buffer contents.
  TField& field = dbf_.FieldByName("TXT");
  dbf_.Close();
  try {
    field.AsString();
    // Reached only if AsString returned without raising.
    FAIL();
  } catch (const DbfError& e) {
    EXPECT_EQ(std::string(e.what()), GBK("文件尚未打开"));
  }
}

}  // namespace
}  // namespace kestrel
