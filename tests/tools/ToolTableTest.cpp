// The operators' tools as an operator runs them, one session in order: a
// table of command lines with what each must answer. The same table runs
// against the Linux build and the Windows build (under Wine), so both tools
// answer alike: exit status, texts shown in UTF-8 (GBK text readable), a
// secret read from standard input and never shown.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/ZtDBF.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

struct ToolCase {
  // Shown by SCOPED_TRACE with each failure of the row, which is how a failing row is found in the
  // table.
  const char* what;
  const char* tool;
  // "{dir}" stands for the session's folder, "{db}" for the options that
  // name its database.
  std::vector<std::string> args;
  // nullptr adds no redirection at all, while "" redirects from an empty file. The row about an
  // empty standard input needs the second.
  const char* input;  // standard input, nullptr for none
  int exit_code;      // -1: any failure
  // Each text must occur somewhere in the output; their order is not checked.
  std::vector<std::string> shown;
  // Must not occur anywhere in the output. The default lets a row leave the list out.
  std::vector<std::string> hidden = {};
};

// The rows share one folder and one database, so their order matters. Record 3 is marked F before
// the dump that looks for it, and init's 20240105 is read back before the date becomes 20261222. A
// row moved or inserted can change what later rows find.
const std::vector<ToolCase>& Session() {
  // The refused rows are checked again by later ones. Neither the empty key nor the empty input
  // may store PasswordFallbackKey for task 1, so the final listing expects "(not set)", although
  // task 2 was given that key in between.
  static const std::vector<ToolCase> cases = {
      {"the day's request file is created",
       "kestrel-dbf",
       {"create-request", "{dir}/RZRQ_CX20240105.dbf"},
       nullptr,
       0,
       {"request file ready"}},
      {"a fresh request file is consistent",
       "kestrel-dbf",
       {"check", "{dir}/RZRQ_CX20240105.dbf"},
       nullptr,
       0,
       {"consistent"}},
      {"a folder with a blank in its name",
       "kestrel-dbf",
       {"create-request", "{dir}/two words/RZRQ_CX20240105.dbf"},
       nullptr,
       0,
       {"request file ready"}},
      {"a dump shows GBK text readably and the mark, and hides the password",
       "kestrel-dbf",
       {"dump", "{dir}/reply.dbf"},
       nullptr,
       0,
       {"records: 3\n", "mark: [X] processed", "\"上海营业部\"", "records shown: 3 of 3"},
       {"scrambled"}},
      {"the filters pick records by mark, sender and number",
       "kestrel-dbf",
       {"dump", "{dir}/reply.dbf", "--unhandled", "--sender", "7", "--rec", "2-3"},
       nullptr,
       0,
       {"record 3 ", "records shown: 1 of 3"},
       {"record 1 ", "record 2 "}},
      {"a range that is none is bad usage",
       "kestrel-dbf",
       {"dump", "{dir}/reply.dbf", "--rec", "3-2"},
       nullptr,
       2,
       {"--rec"}},
      {"a record is marked by hand under its lock",
       "kestrel-dbf",
       {"mark", "{dir}/reply.dbf", "3", "F"},
       nullptr,
       0,
       {"record 3 marked [F], was []"}},
      {"the mark is in the file",
       "kestrel-dbf",
       {"dump", "{dir}/reply.dbf", "--rec", "3"},
       nullptr,
       0,
       {"mark: [F] processed", "records shown: 1 of 3"}},
      {"a mark the task does not know is refused",
       "kestrel-dbf",
       {"mark", "{dir}/reply.dbf", "3", "Z"},
       nullptr,
       3,
       {"not a mark"}},
      {"a record the file does not have is refused",
       "kestrel-dbf",
       {"mark", "{dir}/reply.dbf", "4", "X"},
       nullptr,
       3,
       {"the file has 3"}},
      {"a count the data does not back",
       "kestrel-dbf",
       {"check", "{dir}/cut.dbf"},
       nullptr,
       3,
       {"inconsistent: the file size"}},
      {"a missing file is named",
       "kestrel-dbf",
       {"dump", "{dir}/none.dbf"},
       nullptr,
       1,
       {"none.dbf"}},
      {"a missing file is a failure, not a finding",
       "kestrel-dbf",
       {"check", "{dir}/none.dbf"},
       nullptr,
       1,
       {"none.dbf"},
       {"inconsistent"}},
      {"a command is required", "kestrel-dbf", {}, nullptr, 2, {"subcommand"}},
      {"the help gives the exit statuses",
       "kestrel-dbf",
       {"--help"},
       nullptr,
       0,
       {"mark", "Exit status: 0 done, 1 the operation failed, 2 bad usage, 3 input refused"}},

      {"a database is given or nothing runs",
       "kestrel-db",
       {"date"},
       nullptr,
       2,
       {"--connection-string"}},
      {"an unknown option is bad usage",
       "kestrel-db",
       {"date", "--no-such"},
       nullptr,
       2,
       {"no-such"}},
      {"the help gives the exit statuses",
       "kestrel-db",
       {"--help"},
       nullptr,
       0,
       {"Exit status: 0 done"}},
      {"init takes absolute folders only, and writes nothing otherwise",
       "kestrel-db",
       {"{db}", "init", "--request-dir", "request"},
       nullptr,
       3,
       {"not an absolute folder"}},
      {"the database is created with a task that can start",
       "kestrel-db",
       {"{db}", "init", "--date", "20240105", "--request-dir", "{dir}/request"},
       nullptr,
       0,
       {"task 1 set up with six threads and business date 20240105"}},
      {"a second init leaves it as it is",
       "kestrel-db",
       {"{db}", "init"},
       nullptr,
       1,
       {"kestrel-db: "}},
      {"init's date", "kestrel-db", {"{db}", "date"}, nullptr, 0, {"20240105"}},
      {"a date that is none is refused",
       "kestrel-db",
       {"{db}", "date", "set", "20240230"},
       nullptr,
       3,
       {"not a date"}},
      {"the date is set",
       "kestrel-db",
       {"{db}", "date", "set", "20261222"},
       nullptr,
       0,
       {"business date 20261222"}},
      {"a second task is added",
       "kestrel-db",
       {"{db}", "task", "add", "2", "--request-dir", "{dir}/request2"},
       nullptr,
       0,
       {"task 2 set up"}},
      {"a task that is not set up is refused",
       "kestrel-db",
       {"{db}", "settings", "show", "99"},
       nullptr,
       3,
       {"task 99 is not set up"},
       {"(default)"}},
      {"a setting is set by name, in any letter case",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "arport", "4321"},
       nullptr,
       0,
       {"ARPort set for task 1"}},
      {"a Chinese folder is stored",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "RequestFileDire", "D:\\数据\\请求"},
       nullptr,
       0,
       {"RequestFileDire set for task 1"}},
      {"a secret comes from standard input",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "PasswordScrambleKey"},
       "Secret7\n",
       0,
       {"PasswordScrambleKey set for task 1"},
       {"Secret7", "warning"}},
      {"an empty key is not stored",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "PasswordFallbackKey"},
       "\n",
       3,
       {"an empty PasswordFallbackKey is not stored"},
       {" set for task"}},
      {"a key on the command line is taken with a warning",
       "kestrel-db",
       {"{db}", "settings", "set", "2", "PasswordFallbackKey", "Visible9"},
       nullptr,
       0,
       {"warning: a key on the command line", "PasswordFallbackKey set for task 2"}},
      {"an empty standard input stores nothing",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "PasswordFallbackKey"},
       "",
       2,
       {"no value on standard input"}},
      {"an unknown setting is refused",
       "kestrel-db",
       {"{db}", "settings", "set", "1", "NoSuchKey", "1"},
       nullptr,
       3,
       {"NoSuchKey"}},
      {"the settings are shown, the secret masked",
       "kestrel-db",
       {"{db}", "settings", "show", "1"},
       nullptr,
       0,
       {"ARPort = \"4321\"", "RequestFileDire = \"D:\\数据\\请求\"",
        "PasswordScrambleKey = ******** (set)", "PasswordFallbackKey = (not set)"},
       {"Secret7"}},
      {"the business date", "kestrel-db", {"{db}", "date"}, nullptr, 0, {"20261222"}},
  };
  return cases;
}

#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif

// One argument quoted for the shell that runs the command line.
std::string Quoted(const std::string& argument) {
#ifdef _WIN32
  // Quotes inside the argument are not escaped, so on Windows a table row must not contain a
  // double quote.
  return "\"" + argument + "\"";
#else
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the placeholder is
  // not replaced again. from must not be empty: an empty text is found at every position and the
  // loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The database file as the SQLite driver opens it: under Wine that driver is
// the Linux one behind Wine's odbc32, which takes a Linux path.
std::string DatabasePath(const std::string& path) {
#ifdef _WIN32
  using UnixName = char*(__cdecl*)(const wchar_t*);
  // Wine's kernel32 exports this function and Windows' own does not, so on Windows the pointer is
  // null and the path is returned unchanged. The step through void (*)() is the form GCC accepts
  // without a warning about mismatched function types.
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name != nullptr) {
    const std::wstring wide(path.begin(), path.end());  // the temporary folder is ASCII
    // A null result means Wine has no Linux name for the path; the path then falls through
    // unchanged.
    if (char* name = unix_name(wide.c_str())) {
      std::string result(name);
      // Wine allocates the name on the process heap and leaves it to the caller, so it is copied
      // into result first and then freed here.
      HeapFree(GetProcessHeap(), 0, name);
      return result;
    }
  }
#endif
  return path;
}

std::string NativePath(std::string path) {
#ifdef _WIN32
  // CommandLine passes every table argument through here, not just paths, so on Windows a slash in
  // any argument becomes a backslash.
  for (char& c : path) c = c == '/' ? '\\' : c;
#endif
  return path;
}

class ToolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the session's folder with a blank in its name, where one row has the tool create a
    // request file.
    std::filesystem::create_directories(dir_.File("two words"));
    // The database is only named here; the init row creates it. The path gets its native
    // separators first, as the Wine lookup expects a Windows path.
    std::ofstream(dir_.File("connection"))
        << "Driver=SQLite3;Database=" << DatabasePath(NativePath(dir_.File("kestrel.db"))) << "\n";
    MakeReplyFile(dir_.File("reply.dbf"));
    // Starts as a sound file with three records, so that the changed count below is the only thing
    // wrong with it.
    MakeReplyFile(dir_.File("cut.dbf"));
    // A header that announces nine records over the data of three.
    std::fstream cut(dir_.File("cut.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    // A DBF header holds the record count from byte 4 on, as 32 bits with the lowest byte first.
    // Putting 9 over the 3 gives nine, as the three higher bytes are already zero.
    cut.seekp(4);
    cut.put('\x09');
  }

  // Three replies: handled for sender 7, unhandled for 8, unhandled for 7.
  static void MakeReplyFile(const std::string& path) {
    ASSERT_TRUE(CreateDBFFile(path, {"YYBDM|C|20", "ZJZHMM|C|16", "WBZDYXH|C|10", "BYZD|C|2"}));
    TZtDBF dbf;
    dbf.SetFileName(path);
    dbf.Open();
    // The first element names std::pair so that the list's type can be deduced; the bare braces
    // after it convert to that type. With --unhandled, --sender 7 and --rec 2-3, record 1 drops
    // out by range and mark and record 2 by sender, which leaves record 3.
    for (const auto& [sender, mark] : {std::pair{"7", "X"}, {"8", ""}, {"7", ""}}) {
      dbf.Append();
      dbf.FieldByName("YYBDM").SetAsString(platform::Utf8ToGbk("上海营业部"));
      // The dump row lists this text as hidden, so the password column needs a value that occurs
      // nowhere else in the file.
      dbf.FieldByName("ZJZHMM").SetAsString("scrambled");
      dbf.FieldByName("WBZDYXH").SetAsString(sender);
      // An empty mark is what the mark row later reports as "was []" when it sets record 3 to F.
      dbf.FieldByName("BYZD").SetAsString(mark);
      dbf.Post();
    }
  }

  std::string CommandLine(const ToolCase& c) {
    // The folder and the tool's name are joined without a separator, so HostExecutableDir() has to
    // end in one.
    std::string line = Quoted(platform::HostExecutableDir() + c.tool + kExecutableSuffix);
    for (const std::string& arg : c.args) {
      // "{db}" must be the whole argument, because it turns into two: the option and its file.
      // Quoted together they would reach the tool as one. "{dir}" may stand anywhere inside an
      // argument.
      if (arg == "{db}") {
        line += " --connection-string-file " + Quoted(NativePath(dir_.File("connection")));
      } else {
        // With the folder /tmp/a, "{dir}/reply.dbf" becomes '/tmp/a/reply.dbf' on Linux. The
        // quotes are what keep "two words" a single argument.
        line += " " + Quoted(NativePath(Replace(arg, "{dir}", dir_.path())));
      }
    }
    if (c.input != nullptr) {
      const std::string input = dir_.File("input");
      // Written anew for each row with input and closed at the end of the statement, before the
      // command runs. Binary mode keeps the line end a single byte on Windows too.
      std::ofstream(input, std::ios::binary) << c.input;
      line += " < " + Quoted(NativePath(input));
    }
    return line;
  }

  // One folder for the whole session, since a single test runs all rows; files made by one row are
  // there for the next.
  test::TempDir dir_;
};

TEST_F(ToolTable, AnOperatorsSession) {
  // The checks inside do not stop the loop, so all rows run even after a failure. As later rows
  // build on earlier ones, the first failing row is the one to look at.
  for (const ToolCase& c : Session()) {
    SCOPED_TRACE(c.what);
    const test::CommandResult result = test::RunCommand(CommandLine(c));
    // A negative status accepts any failure, for rows where the exact number is not fixed.
    if (c.exit_code < 0) {
      EXPECT_NE(result.exit_code, 0) << result.output;
    } else {
      EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    }
    for (const std::string& text : c.shown) {
      EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
    for (const std::string& text : c.hidden) {
      EXPECT_EQ(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
  }
}

}  // namespace
}  // namespace kestrel
