#include "norv/NorvOptions.h"

#include <CLI/CLI.hpp>
#include <fstream>

#include "config/TaskConfig.h"
#include "db/BusinessDate.h"
#include "db/U_ResourceManager.h"
#include "dbf/DataDefineUnit.h"
#include "platform/Gbk.h"

namespace kestrel::norv {
namespace {

// The first line of a file; secrets and connection strings stay out of the
// process list this way.
std::string FirstLine(const std::string& path, const char* what) {
  // Carriage returns and blanks at the end of the line are stripped, so a value that really ends
  // in a blank cannot be given this way; leading blanks are kept. A line with nothing left counts
  // as missing.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OptionError(std::string("cannot read the ") + what + " file " + path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty()) throw OptionError(path + " holds no " + what);
  return line;
}

struct RawOptions {
  std::string request_dir, answer_dir, target_dir;
  std::int32_t business_date = 0;
  std::string key_file, accounts_file;
  std::string connection_string, connection_string_file;
  std::int64_t task_no = 1;
  std::uint32_t poll_ms = 50;
  std::uint32_t lock_timeout_ms = TZtDBF::kDefaultLockTimeout;
  double run_for = -1;
  std::int64_t hold = 0;
  bool verbose = false;
};

// Fills what the command line left open from the task's settings and the
// database's business date. All texts here are GBK.
void FromDatabase(const std::string& connection_string, RawOptions& raw, std::string& key) {
  TConfig config;
  // Runs whenever there is a connection string, even if the options already cover everything, so a
  // failure here stops the start in that case too.
  LoadTaskConfig(config, connection_string, raw.task_no);
  if (raw.request_dir.empty()) raw.request_dir = config.RequestFileDire;
  if (raw.answer_dir.empty()) raw.answer_dir = config.ResponseFileDire;
  if (raw.target_dir.empty()) raw.target_dir = config.BDFileDire;
  // PasswordScrambleKey comes first and the fallback is used only when it is empty. If both are
  // empty, key stays empty and the caller reports it.
  if (key.empty()) {
    key = config.PasswordScrambleKey.empty() ? config.PasswordFallbackKey
                                             : config.PasswordScrambleKey;
  }
  // The date is looked up only when it was not given, so with --business-date this second use of
  // the database is skipped.
  if (raw.business_date == 0) {
    TResourceManager manager([&] { return connection_string; });
    raw.business_date = GetBusinessDate(manager, BusinessDatePauses{0, 0});
  }
}

}  // namespace

std::optional<TNorvOptions> ParseNorvOptions(int argc, char** argv, int& exit_code) {
  CLI::App app{
      "The batch-order client's stand-in: polls the request file RZRQ_CX<date>.dbf, executes "
      "each new record and appends its replies to RZRQ_YD<date>.dbf and RZRQ_BD<date>.dbf. "
      "Directories, key and date come from the options or, with a connection string, from the "
      "task's settings and the database; options win. Stops on SIGINT or SIGTERM."};
  RawOptions raw;
  app.add_option("--request-dir", raw.request_dir, "directory of the request file");
  app.add_option("--answer-dir", raw.answer_dir, "directory of the answer file");
  app.add_option("--target-dir", raw.target_dir, "directory of the target file");
  app.add_option("--business-date", raw.business_date, "business date, e.g. 20261222")
      ->check(CLI::Range(1, 99991231));
  app.add_option("--key-file", raw.key_file,
                 "file whose first line is the password scramble key shared with the task");
  app.add_option("--accounts", raw.accounts_file,
                 "accounts file: ACCOUNT PASSWORD [error=CODE:TEXT] [rows=N] [values=N] "
                 "[hold-lock=MS] per line, \"*\" for any other account")
      ->required();
  auto* direct = app.add_option("--connection-string", raw.connection_string,
                                "the task's database (ODBC connection string)");
  auto* from_file = app.add_option("--connection-string-file", raw.connection_string_file,
                                   "file holding the connection string");
  direct->excludes(from_file);
  app.add_option("--task-no", raw.task_no, "task number of the settings (default 1)")
      ->check(CLI::PositiveNumber);
  app.add_option("--poll-ms", raw.poll_ms, "pause between polls that found nothing (default 50)")
      ->check(CLI::Range(1, 60000));
  app.add_option("--lock-timeout-ms", raw.lock_timeout_ms,
                 "how long an append waits for the file's lock (default 4000)");
  app.add_option("--run-for", raw.run_for, "stop after this many seconds")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--hold", raw.hold,
                 "execute nothing until this many request records wait in the file, then go on "
                 "as usual: a client that stalls while the task's backlog grows")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--verbose", raw.verbose, "a line per executed request record");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exit_code = app.exit(e);
    return std::nullopt;
  }

  std::string key;
  if (!raw.key_file.empty()) key = platform::Utf8ToGbk(FirstLine(raw.key_file, "key"));
  if (!raw.connection_string_file.empty()) {
    raw.connection_string = FirstLine(raw.connection_string_file, "connection string");
  }
  raw.request_dir = platform::Utf8ToGbk(raw.request_dir);
  raw.answer_dir = platform::Utf8ToGbk(raw.answer_dir);
  raw.target_dir = platform::Utf8ToGbk(raw.target_dir);
  if (!raw.connection_string.empty()) {
    FromDatabase(platform::Utf8ToGbk(raw.connection_string), raw, key);
  }
  if (raw.request_dir.empty() || raw.answer_dir.empty() || raw.target_dir.empty()) {
    throw OptionError(
        "give the three directories, or a connection string whose settings have them");
  }
  if (raw.business_date == 0) {
    throw OptionError("give --business-date, or a connection string to read it from");
  }
  if (key.empty()) {
    throw OptionError(
        "give the scramble key with --key-file, or a connection string whose "
        "settings have PasswordScrambleKey or PasswordFallbackKey");
  }

  TNorvOptions options;
  options.Accounts = std::make_unique<TAccounts>(TAccounts::Load(raw.accounts_file));
  TNorvSettings& s = options.Settings;
  s.RequestFile = ExchangeFilePath(raw.request_dir, kRequestFileName, raw.business_date);
  s.AnswerFile = ExchangeFilePath(raw.answer_dir, kAnswerFileName, raw.business_date);
  s.TargetFile = ExchangeFilePath(raw.target_dir, kTargetFileName, raw.business_date);
  s.Context.Accounts = options.Accounts.get();
  s.Context.Key = key;
  s.Context.BusinessDate = raw.business_date;
  s.LockTimeoutMs = raw.lock_timeout_ms;
  s.Verbose = raw.verbose;
  options.PollMs = raw.poll_ms;
  if (raw.run_for >= 0) options.RunForSeconds = raw.run_for;
  options.Hold = raw.hold;
  return options;
}

}  // namespace kestrel::norv
