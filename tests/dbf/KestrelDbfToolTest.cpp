// The operators' tool end to end: create-request, check and dump.
#include <gtest/gtest.h>

#include "dbf/DataDefineUnit.h"
#include "dbf/DbfTestSupport.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

TEST(KestrelDbfTool, CreateCheckAndDump) {
  test::TempDir dir;
  const std::string path = dir.File("RZRQ_CX20240105.dbf");
  const std::string tool = test::BinaryPath("kestrel-dbf");

  ASSERT_EQ(test::RunCommand(tool + " create-request " + test::QuoteArgument(path)).exit_code, 0);
  // The size of a request file without records. A DBF column takes 32 bytes in the header, so
  // adding or dropping one changes this number.
  EXPECT_EQ(test::ReadAllBytes(path).size(), 1089u);
  const test::CommandResult fresh = test::RunCommand(tool + " check " + test::QuoteArgument(path));
  EXPECT_EQ(fresh.exit_code, 0) << fresh.output;

  {
    TZtDBF dbf;
    OpenExchangeFile(dbf, path);
    dbf.Append();
    // Stored as GBK, but expected as UTF-8 in the dump below, so this also covers the tool's
    // conversion.
    dbf.FieldByName("TZXX").SetAsString(platform::Utf8ToGbk("上海营业部"));
    // The dump must not show this column's value; the search for "scrambled" below checks that.
    dbf.FieldByName("ZJZHMM").SetAsString("scrambled");
    // The mark that the dump reports as "[X] processed".
    dbf.FieldByName("BYZD").SetAsString("X");
    dbf.Post();
  }
  const test::CommandResult dump = test::RunCommand(tool + " dump " + test::QuoteArgument(path));
  EXPECT_EQ(dump.exit_code, 0) << dump.output;
  EXPECT_NE(dump.output.find("records: 1\n"), std::string::npos) << dump.output;
  // The spacing is part of the expectation: number, name, type, width, decimals and offset must
  // line up in the field table.
  EXPECT_NE(dump.output.find("  16  JESX        F         15         2           261\n"),
            std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("record 1  flag: live  mark: [X] processed\n"), std::string::npos);
  EXPECT_NE(dump.output.find("TZXX       = \"上海营业部\"\n"), std::string::npos);
  EXPECT_EQ(dump.output.find("scrambled"), std::string::npos);

  // Offset 4 holds the low byte of the little-endian record count. The count was 1, so its upper
  // bytes are zero and the header now announces 9 records over the data of one.
  test::WriteBytesAt(path, 4, {9});  // a count the data does not back
  const test::CommandResult broken = test::RunCommand(tool + " check " + test::QuoteArgument(path));
  EXPECT_EQ(broken.exit_code, 3);  // input refused, not a failure to read
  EXPECT_NE(broken.output.find("inconsistent: the file size"), std::string::npos) << broken.output;

  const test::CommandResult missing =
      test::RunCommand(tool + " dump " + test::QuoteArgument(dir.File("no.dbf")));
  // A file that cannot be opened gives 1, distinct from the 3 of an inconsistent one, and the
  // output must name the file.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("no.dbf"), std::string::npos);
}

TEST(KestrelDbfTool, HelpExplainsEachCommand) {
  const test::CommandResult help = test::RunCommand(test::BinaryPath("kestrel-dbf") + " --help");
  EXPECT_EQ(help.exit_code, 0);
  // A subcommand missing from the help text fails here under its own name.
  for (const char* command : {"dump", "check", "mark", "create-request"}) {
    EXPECT_NE(help.output.find(command), std::string::npos) << command;
  }
  EXPECT_NE(test::RunCommand(test::BinaryPath("kestrel-dbf")).exit_code,
            0);  // a command is required
}

}  // namespace
}  // namespace kestrel
