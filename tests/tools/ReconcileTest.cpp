// `kestrel-dbf reconcile` on small days: each case writes the day's three
// files and the COM log lines the task writes, runs the command as the tool
// does and compares the listed requests (group and sender id), the figures
// and the exit status. The same table runs in the Linux and the Windows build.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReconcileCommand.h"
#include "dbf/DataDefineUnit.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "support/TempDir.h"

namespace kestrel {
namespace {

// Goes into the names of the day's files and into the business date option. The first test's log
// date, 2024-01-05, is the same day and has to change with it.
constexpr std::int32_t kDate = 20240105;

struct Req {
  std::int32_t sender;
  // True writes "1" to the request's CLBZ field; false leaves the field as Append made it.
  bool executed;
};
struct Reply {
  // Picks the file: true puts the reply in the target file, false in the answer file.
  bool target;
  std::string sender;  // WBZDYXH as stored ("" blank)
  char mark;           // ' ' for none
  // Stored in SBDM. The case of the client's own error uses 1001 here and the same number as
  // error_no in the log.
  std::int32_t code = 0;
};

// COM log texts as the task writes them (UTF-8 here, GBK in the file).
std::string Received(int sender, int func) {
  return "Received营业部号[8]SenderID[" + std::to_string(sender) + "]功能号[" +
         std::to_string(func) + "]";
}
std::string Sent(int sender, int func, const std::string& packet) {
  return "Send营业部号[8]SenderID[" + std::to_string(sender) + "]功能号[" + std::to_string(func) +
         "]应答:" + packet;
}
std::string Answered(int sender, int func) {
  // The literals are split on purpose: a hex escape takes in every hex digit after it, so "\x01"
  // followed directly by "1" or by the "e" of "enable" would become a different character.
  // "transmit" can follow directly, since "t" is no hex digit.
  return Sent(sender, func,
              "R4P1:SS\x01"
              "1\x01"
              "enable_amount\x01transmit_amount\x01"
              "1.5\x01"
              "2\x01");
}
std::string ErrorAnswered(int sender, int func, int code, const std::string& info) {
  // Names come first, then the values in the same order: error_no and error_info, then code and
  // info. The split literals keep each \x01 from swallowing the "e" or digit after it.
  return Sent(sender, func,
              "R4P1:SS\x01"
              "1\x01"
              "error_no\x01"
              "error_info\x01" +
                  std::to_string(code) + "\x01" + info + "\x01");
}
std::string SendFailed(int sender, int func) {
  // Matches a sent answer up to 应答 and differs only after it, where the failure text stands in
  // place of the colon and packet. A check of the prefix alone would count it as sent.
  return "Send营业部号[8]SenderID[" + std::to_string(sender) + "]功能号[" + std::to_string(func) +
         "]应答发送失败:[1009]the connection is closed";
}

struct Case {
  const char* what;
  std::vector<Req> requests;
  std::vector<Reply> replies;
  bool with_log;
  std::vector<std::string> log;
  // A set, so neither the order nor the repetition of rows is compared. In the case of replies
  // matching no request, the blank sender and "12a" both become -1: two entries here, while the
  // figure counts three replies.
  std::set<std::pair<std::string, int>> listed;  // group key, sender id (-1 none)
  // Only the rows named here are checked; other figures in the output may have any value.
  // "received," with nothing behind the comma expects a blank count, as in the run without a log.
  std::vector<std::string> figures;              // "open,2" rows of the CSV
  // The rows expect 4 when a request is open, and also for an answer given twice although open is
  // 0 there. Refused requests or unmatched replies alone leave it at 0.
  int exit_code;
};

const std::vector<Case>& Cases() {
  // Rows are filled by position in the order of Case's fields. In the killed host's row, senders 1
  // and 2 were executed but have no reply marked X, 3 was not executed and 4 appears only in the
  // log, so all four are open and the exit status is 4.
  static const std::vector<Case> cases = {
      {"a clean day lists nothing",
       {{1, true}, {2, true}},
       {{false, "1", 'X'}, {true, "2", 'X'}, {false, "2", 'X'}},
       true,
       {"Kestrel 0.1", Received(1, 701), Received(2, 714), Answered(1, 701), Answered(2, 714)},
       {},
       {"received,2", "written,2", "executed,2", "answered by a reply,2", "open,0"},
       0},
      {"a killed host: executed with the reply marked F or unread, not executed, only received",
       {{1, true}, {2, true}, {3, false}},
       {{false, "1", 'F'}, {false, "2", ' '}},
       true,
       {Received(1, 701), Received(2, 702), Received(3, 703), Received(4, 701)},
       {{"executed-no-answer", 1},
        {"executed-no-answer", 2},
        {"not-executed", 3},
        {"not-written", 4}},
       {"received,4", "written,3", "executed,2", "open,4"},
       4},
      {"without the log the files alone tell",
       {{1, true}, {2, true}, {3, false}, {5, true}},
       {{false, "1", 'F'}, {false, "2", ' '}, {false, "5", 'X'}},
       false,
       {},
       {{"executed-no-answer", 1}, {"executed-no-answer", 2}, {"not-executed", 3}},
       {"received,", "answered by a reply,1", "answered with an error,", "open,3"},
       4},
      {"a refused duplicate is listed with its reason and is not open",
       {{5, true}},
       {{false, "5", 'X'}},
       true,
       {Received(5, 701), Received(5, 701), "收到SenderID[5]已在等待应答的请求,功能号[701]",
        ErrorAnswered(5, 701, 4, "请求未能转发:SenderID5已有请求在等待应答"), Answered(5, 701)},
       {{"refused", 5}},
       {"received,2", "answered by a reply,1", "answered with an error,1", "open,0"},
       0},
      {"an unsupported function, refused before any Received line",
       {},
       {},
       true,
       {"收到非本转换程序可以处理的功能号[722]", ErrorAnswered(9, 722, 3, "功能号722不支持")},
       {{"refused", 9}},
       {"received,1", "answered with an error,1", "open,0"},
       0},
      {"a refusal of a reason this tool has never seen is reported all the same",
       {},
       {},
       true,
       {"某个新的拒绝原因SenderID[11]", ErrorAnswered(11, 701, 4, "请求未能转发:新原因")},
       {{"refused", 11}},
       {"received,1", "answered with an error,1"},
       0},
      {"after a restart: the old request's reply marked F, the new one refused at once",
       {{12, true}},
       {{false, "12", 'F'}},
       true,
       {Received(12, 701), "Kestrel 0.1", Received(12, 701),
        "收到SenderID[12]的请求,其重启前请求尚未回报,功能号[701]",
        ErrorAnswered(12, 701, 4, "请求未能转发:SenderID[12]的重启前请求尚未回报")},
       {{"executed-no-answer", 12}, {"refused", 12}},
       {"received,2", "answered with an error,1", "open,1"},
       4},
      {"the client's error reply is an answer by its reply",
       {{6, true}},
       {{false, "6", 'X', 1001}},
       true,
       {Received(6, 701), ErrorAnswered(6, 701, 1001, "资金账号已冻结")},
       {},
       {"answered by a reply,1", "answered with an error,0", "open,0"},
       0},
      {"replies matching no request: blank, damaged, unknown sender id",
       {{1, true}},
       {{false, "1", 'X'}, {false, "", 'F'}, {true, "12a", ' '}, {false, "77", 'F'}},
       true,
       {Received(1, 701), Answered(1, 701)},
       {{"unknown-reply", -1}, {"unknown-reply", 77}},
       {"open,0", "replies matching no request,3"},
       0},
      {"a connection lost with answers due: the send failed, or never tried",
       {{7, true}, {8, true}},
       {{false, "7", 'X'}, {false, "8", 'X'}},
       true,
       {Received(7, 701), Received(8, 701), Answered(7, 701), SendFailed(7, 701)},
       {{"not-sent", 7}, {"not-sent", 8}},
       {"answered by a reply,0", "open,2"},
       4},
      {"an answer twice",
       {{10, true}},
       {{false, "10", 'X'}},
       true,
       {Received(10, 701), Answered(10, 701), Answered(10, 701)},
       {{"answered-twice", 10}},
       {"open,0", "answered twice,1"},
       4},
  };
  return cases;
}

void WriteRequests(const std::string& path, const std::vector<Req>& requests) {
  // Runs even for an empty list, so every case has a request file, if only one without records.
  EnsureRequestFile(path);
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  for (const Req& r : requests) {
    dbf.Append();
    dbf.FieldByName("WBZDYXH").SetAsInteger(r.sender);
    dbf.FieldByName("CXLX").SetAsString("0");
    if (r.executed) dbf.FieldByName("CLBZ").SetAsString("1");
    dbf.Post();
  }
}

void WriteReplies(const std::string& path, const std::vector<Reply>& replies, bool target) {
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with the failure
  // recorded. Each column is given as name, type and width.
  ASSERT_TRUE(CreateDBFFile(path, {"SBDM|N|8", "CXLX|C|4", "WBZDYXH|N|9", "BYZD|C|2"}));
  TZtDBF dbf;
  OpenExchangeFile(dbf, path);
  for (const Reply& r : replies) {
    // Both reply files are written from the same list in two calls, each passing over the other
    // file's replies.
    if (r.target != target) continue;
    dbf.Append();
    // Set as text although the column is numeric, so that a blank or damaged id such as "12a" can
    // be put in the file.
    dbf.FieldByName("WBZDYXH").SetAsString(r.sender);
    if (r.mark != ' ') dbf.FieldByName("BYZD").SetAsString(std::string(1, r.mark));
    dbf.FieldByName("SBDM").SetAsInteger(r.code);
    dbf.Post();
  }
}

// The log as the task's writer lays it out, on the date of the request file.
void WriteLog(const std::string& dir, const std::string& date,
              const std::vector<std::string>& texts) {
  // Binary mode keeps the "\r\n" below as two bytes; text mode on Windows would turn it into
  // "\r\r\n".
  std::ofstream out(platform::JoinPath(dir, "KESTREL_COM_" + date + ".log"), std::ios::binary);
  for (const std::string& text : texts) {
    // Every line carries the same time, so only the position in the file tells which came first.
    // The restart and duplicate cases depend on that order.
    out << "101500.123[0][4242]: " << platform::Utf8ToGbk(text) << "\r\n";
  }
}

std::set<std::pair<std::string, int>> Listed(const std::string& csv) {
  std::set<std::pair<std::string, int>> listed;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // heading
  // The blank line ends the listed requests. Reading on would take the figures after it, such as
  // "open,2", for a group and a sender id.
  while (std::getline(lines, line) && !line.empty()) {
    const std::string group = line.substr(0, line.find(','));
    // For a row starting "not-executed,3," the group is "not-executed", the rest starts at "3,"
    // and the sender is "3". An empty second column becomes -1.
    const std::string rest = line.substr(group.size() + 1);
    const std::string sender = rest.substr(0, rest.find(','));
    listed.insert({group, sender.empty() ? -1 : std::stoi(sender)});
  }
  return listed;
}

TEST(Reconcile, EachCaseListsExactlyTheRequestsWithoutExactlyOneAnswer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no file of the previous case is read, above all its log when
    // this case has none.
    test::TempDir dir;
    const std::string request = ExchangeFilePath(dir.path(), kRequestFileName, kDate);
    WriteRequests(request, c.requests);
    WriteReplies(ExchangeFilePath(dir.path(), kAnswerFileName, kDate), c.replies, false);
    WriteReplies(ExchangeFilePath(dir.path(), kTargetFileName, kDate), c.replies, true);
    tools::TReconcileOptions options;
    // The paths are held in GBK while the options take UTF-8, hence the conversion.
    options.RequestDir = options.AnswerDir = options.TargetDir = platform::GbkToUtf8(dir.path());
    options.BusinessDate = kDate;
    options.Format = "csv";
    // Without a log LogDir stays unset, which is what makes the command judge by the three files
    // alone.
    if (c.with_log) {
      options.LogDir = options.RequestDir;
      options.LogDates = {"2024-01-05"};
      WriteLog(dir.path(), "2024-01-05", c.log);
    }
    std::ostringstream out, err;
    const int exit_code = tools::RunReconcile(options, out, err);
    EXPECT_EQ(exit_code, c.exit_code) << out.str() << err.str();
    // Compared as a whole, so a request listed without need fails the case just as a missing one
    // does.
    EXPECT_EQ(Listed(out.str()), c.listed) << out.str();
    for (const std::string& figure : c.figures) {
      // The line breaks on both sides pin the whole row: "open,2" must not be satisfied by
      // "open,21" or by a longer name ending in "open".
      EXPECT_NE(out.str().find("\n" + figure + "\n"), std::string::npos) << figure << "\n"
                                                                         << out.str();
    }
  }
}

// The text form names each group once with its count and every line's
// reason in UTF-8; the log's dates default to the one the request file was
// made on; a file the command cannot find is named, a damaged one fails.
TEST(Reconcile, TheTextReportAndTheFilesItCannotRead) {
  test::TempDir dir;
  const std::string request = ExchangeFilePath(dir.path(), kRequestFileName, kDate);
  WriteRequests(request, {{1, false}});
  TZtDBF made;
  OpenExchangeFile(made, request);
  const auto& h = made.Header();
  char today[16];
  // Header bytes 1 to 3 are taken as years after 2000, month and day: 24, 1 and 5 give
  // "2024-01-05". The log has to bear this date, not kDate, because LogDates is left empty below.
  // The text is built before Close, as h refers into the open table.
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", 2000 + h[1], h[2], h[3]);
  made.Close();
  WriteLog(dir.path(), today,
           {Received(1, 701), "收到非本转换程序可以处理的功能号[722]",
            ErrorAnswered(9, 722, 3, "功能号722不支持")});

  tools::TReconcileOptions options;
  options.RequestDir = options.AnswerDir = options.TargetDir = platform::GbkToUtf8(dir.path());
  options.BusinessDate = kDate;
  options.LogDir = options.RequestDir;
  std::ostringstream out, err;
  EXPECT_EQ(tools::RunReconcile(options, out, err), kExitOpen);
  // The heading and its line are matched as one text, so the request must directly follow its
  // group's count.
  EXPECT_NE(out.str().find("written to the request file, not executed by the client: 1\n"
                           "  SenderID 1  function 701  request file record 1  1 of 1 record "
                           "not executed\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("SenderID 9  function 722  error 3: 功能号722不支持"), std::string::npos)
      << out.str();
  // No answer file has been written yet. The command must name it and still give the report above.
  EXPECT_NE(err.str().find("RZRQ_YD20240105.dbf: not there, read as empty"), std::string::npos)
      << err.str();

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next run. The same file that was tolerated while absent must now end the run with 1.
  std::ofstream(platform::GbkToUtf8(ExchangeFilePath(dir.path(), kAnswerFileName, kDate)))
      << "not a DBF file";
  // Fresh streams, so that text from the first run cannot satisfy the checks; the file's name
  // already stands in the first err.
  std::ostringstream out2, err2;
  EXPECT_EQ(tools::RunReconcile(options, out2, err2), 1);
  EXPECT_NE(err2.str().find("RZRQ_YD20240105.dbf"), std::string::npos) << err2.str();

  // The damaged answer file is still there, so a result of 2 instead of 1 also shows that the
  // missing date is noticed before the files are read.
  options.BusinessDate = 0;
  std::ostringstream out3, err3;
  EXPECT_EQ(tools::RunReconcile(options, out3, err3), 2);
  EXPECT_NE(err3.str().find("--business-date"), std::string::npos) << err3.str();
}

}  // namespace
}  // namespace kestrel
