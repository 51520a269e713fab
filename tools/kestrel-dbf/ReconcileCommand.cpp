/*
 * Carries one reconcile run from its options to an exit status. AddReconcileCommand binds the
 * options to a TReconcileOptions that the caller owns, and RunReconcile works from it once parsing
 * is over. Resolve settles the paths first; then the replies, the requests and the log go one
 * after another into a single TDayInputs, which is joined and printed. Trouble travels as
 * exceptions, and their type decides the exit status.
 */
#include "ReconcileCommand.h"

#include <fstream>

#include "ComLog.h"
#include "Reconcile.h"
#include "ReconcileReport.h"
#include "ToolConsole.h"
#include "config/TaskConfig.h"
#include "db/BusinessDate.h"
#include "db/U_ResourceManager.h"
#include "dbf/DataDefineUnit.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel::tools {
namespace {

// Raised when the options don't give enough to start from. RunReconcile catches it apart from
// other exceptions, ends with kExitUsage and prints the text without the GBK conversion.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing file and one with no bytes both raise the usage error, since getline then gets
// nothing. A blank first line comes back as an empty string, which Resolve treats as no connection
// at all.
std::string FirstLine(const std::string& path) {
  std::ifstream in(SystemPath(path));
  std::string line;
  if (!in || !std::getline(in, line)) throw TUsageError(path + ": cannot be read");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

struct TDayFiles {
  std::string Request, Answer, Target, LogDir;  // the platform's paths
};

// What the options leave open comes from the task's settings and the
// database's business date, as the task reads them.
TDayFiles Resolve(const TReconcileOptions& o) {
  // Options win: a setting below fills in only what is still empty, so the option values are taken
  // first.
  std::string request_dir = SystemPath(o.RequestDir);
  std::string answer_dir = SystemPath(o.AnswerDir);
  std::string target_dir = SystemPath(o.TargetDir);
  std::int32_t date = o.BusinessDate;
  std::string connection = o.ConnectionString;
  if (!o.ConnectionStringFile.empty()) connection = FirstLine(o.ConnectionStringFile);
  if (!connection.empty()) {
    connection = platform::Utf8ToGbk(connection);
    TConfig config;
    // Runs whenever a connection is given, even if the options already name all three directories.
    LoadTaskConfig(config, connection, o.TaskNo);
    if (request_dir.empty()) request_dir = config.RequestFileDire;
    if (answer_dir.empty()) answer_dir = config.ResponseFileDire;
    if (target_dir.empty()) target_dir = config.BDFileDire;
    // 0 stands for not given; the option's own range starts at 1, so a user can't pass 0.
    if (date == 0) {
      TResourceManager manager([&] { return connection; });
      date = GetBusinessDate(manager, BusinessDatePauses{0, 0});
    }
  }
  // Checked after the merge, so a directory left empty in the settings is caught here as well.
  if (request_dir.empty() || answer_dir.empty() || target_dir.empty()) {
    throw TUsageError(
        "give --request-dir, --answer-dir and --target-dir, or a connection string whose "
        "settings have them");
  }
  if (date == 0) throw TUsageError("give --business-date, or a connection string to read it from");
  return {ExchangeFilePath(request_dir, kRequestFileName, date),
          ExchangeFilePath(answer_dir, kAnswerFileName, date),
          ExchangeFilePath(target_dir, kTargetFileName, date), SystemPath(o.LogDir)};
}

void ReadLog(const TReconcileOptions& o, const TDayFiles& files, TDayInputs& day,
             std::vector<std::string>& notes) {
  std::vector<std::string> dates = o.LogDates;
  if (dates.empty()) {
    // Without --log-date the request file's header picks the log, so a run whose request file is
    // absent needs that option as soon as a log folder is given.
    const std::optional<std::string> made = RequestFileDate(files.Request);
    if (!made) throw TUsageError("the request file gives no date: give --log-date");
    dates.push_back(*made);
  }
  if (!platform::DirectoryExists(files.LogDir)) {
    throw std::runtime_error(o.LogDir + ": no such folder");
  }
  // One reader serves all dates, in the order the user gave them; nothing here sorts them.
  TComLogReader reader(day);
  for (const std::string& date : dates) {
    const std::vector<std::string> logs = ComLogFiles(files.LogDir, date);
    if (logs.empty()) notes.push_back(o.LogDir + ": no COM log of " + date);
    for (const std::string& log : logs) reader.File(log);
  }
  // Set even if no log file turned up for a date; the notes alone tell of that.
  day.HaveLog = true;
}

}  // namespace

// CLI11 keeps references into o and writes through them during the parse, so o must outlive it.
CLI::App* AddReconcileCommand(CLI::App& app, TReconcileOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "reconcile",
      "Put the day's request, answer and target files (and the task's COM log) side by side "
      "by sender id and list every request that did not end in exactly one answer, by what "
      "happened to it, then the day's figures. Reads as the task does, so it runs beside the "
      "task and the client. Exit status 0 when nothing is open, 4 when open requests remain "
      "(or a request was answered twice), 1 when a file cannot be read, 2 for bad options");
  cmd->add_option("--request-dir", o.RequestDir, "directory of the request file");
  cmd->add_option("--answer-dir", o.AnswerDir, "directory of the answer file");
  cmd->add_option("--target-dir", o.TargetDir, "directory of the target file");
  cmd->add_option("--business-date", o.BusinessDate, "business date, e.g. 20261222")
      ->check(CLI::Range(1, 99991231));
  auto* direct = cmd->add_option("--connection-string", o.ConnectionString,
                                 "the task's database (ODBC connection string): directories "
                                 "and business date as the task reads them; options win");
  auto* from_file = cmd->add_option("--connection-string-file", o.ConnectionStringFile,
                                    "file holding the connection string");
  direct->excludes(from_file);
  cmd->add_option("--task-no", o.TaskNo, "task number of the settings (default 1)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--log-dir", o.LogDir,
                  "the task's log folder (Logs/KESTRELLog_<task>): adds what the COM log "
                  "tells (refusals, error answers, answers twice or not sent)");
  cmd->add_option("--log-date", o.LogDates,
                  "date of the log files to read, YYYY-MM-DD, repeatable (default: the date "
                  "the request file was made)");
  cmd->add_option("--format", o.Format, "text (default) or csv")
      ->check(CLI::IsMember({"text", "csv"}));
  return cmd;
}

int RunReconcile(const TReconcileOptions& o, std::ostream& out, std::ostream& err) {
  try {
    const TDayFiles files = Resolve(o);
    TDayInputs day;
    std::vector<std::string> notes;
    // Replies before requests: a reply the client writes meanwhile then
    // has its request in the file.
    ReadReplyFile(files.Answer, TReplyFile::kAnswer, day, notes);
    ReadReplyFile(files.Target, TReplyFile::kTarget, day, notes);
    ReadRequestFile(files.Request, day.Requests, notes);
    if (!o.LogDir.empty()) ReadLog(o, files, day, notes);
    // Notes go to err, so CSV written to out holds nothing but the report.
    for (const std::string& note : notes) err << "kestrel-dbf: " << note << "\n";
    const TReconcileReport report = Reconcile(day);
    PrintReconcileReport(report, o.Format == "csv" ? TReportFormat::kCsv : TReportFormat::kText,
                         out);
    return report.Unsettled() ? kExitOpen : kExitDone;
  } catch (const TUsageError& e) {
    err << "kestrel-dbf: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "kestrel-dbf: " << platform::GbkToUtf8(e.what()) << "\n";
    return kExitFailed;
  }
}

}  // namespace kestrel::tools
