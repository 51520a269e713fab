// kestrel-db: initialise a Kestrel database, add a task to it, show and set a
// task's settings (this is how an operator sets the password scramble keys),
// and show and set the business date. The database is named by a connection
// string (ODBC, or the host's ADO form), given directly or in a file; neither
// the string nor a secret is ever printed.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "DbCommands.h"
#include "SecretInput.h"
#include "ToolCommandLine.h"
#include "ToolConsole.h"
#include "platform/Gbk.h"

namespace {

using kestrel::tools::TaskSetup;

void AddFolderOptions(CLI::App* command, TaskSetup& task) {
  command->add_option("--request-dir", task.request_dir,
                      "absolute folder of the request file (RequestFileDire)");
  command->add_option("--response-dir", task.response_dir,
                      "absolute folder of the answer file (ResponseFileDire)");
  command->add_option("--target-dir", task.target_dir,
                      "absolute folder of the target file (BDFileDire)");
}

}  // namespace

int main(int argc, char** argv) {
  kestrel::tools::ToolConsole console(argc, argv);
  CLI::App app{"Initialise a Kestrel database and manage a task's settings"};
  kestrel::tools::AddExitCodeHelp(app);
  app.require_subcommand(1);
  app.fallthrough();
  std::string connection_string;
  std::string connection_string_file;
  auto* direct =
      app.add_option("--connection-string", connection_string,
                     "connection string, ODBC (Driver=SQLite3;Database=/path/kestrel.db) "
                     "or the host's ADO form (Provider=…)");
  auto* from_file = app.add_option(
      "--connection-string-file", connection_string_file,
      "file holding the connection string (keeps a password out of the process list)");
  direct->excludes(from_file);

  TaskSetup task;
  std::string init_date;
  bool seed = false;
  auto* init = app.add_subcommand(
      "init",
      "create the tables and set up a task that can start: its thread count (six), the "
      "business date and the folders given; no key is stored");
  init->add_option("--task", task.task_no, "task number (default 1)");
  init->add_option("--date", init_date, "business date YYYYMMDD (default today)");
  AddFolderOptions(init, task);
  auto* seed_flag =
      init->add_flag("--seed", seed,
                     "the demo's database instead: task 1 with the demo's keys, relative "
                     "folders and business date (never for a real installation)");
  for (const char* option : {"--task", "--date", "--request-dir", "--response-dir", "--target-dir"})
    seed_flag->excludes(init->get_option(option));

  auto* task_command = app.add_subcommand("task", "set up one more task");
  task_command->require_subcommand(1);
  auto* task_add = task_command->add_subcommand(
      "add", "the task's thread count (six) and the folders given, on a database with the tables");
  task_add->add_option("TASKNO", task.task_no, "task number")->required();
  AddFolderOptions(task_add, task);

  auto* settings = app.add_subcommand("settings", "show or set a task's settings");
  settings->require_subcommand(1);
  std::int64_t task_no = 0;
  auto* show = settings->add_subcommand("show", "every setting of the task, secrets masked");
  show->add_option("TASKNO", task_no, "task number")->required();
  std::string key;
  std::string value;
  auto* set = settings->add_subcommand(
      "set", "store one setting; without VALUE it is read from standard input");
  set->add_option("TASKNO", task_no, "task number")->required();
  set->add_option("KEY", key, "setting name")->required();
  auto* value_option = set->add_option("VALUE", value, "the value (omit for secrets)");

  auto* date = app.add_subcommand("date", "show the business date, or set it with `date set`");
  std::string new_date;
  auto* date_set = date->add_subcommand("set", "set the business date (a database made by init)");
  date_set->add_option("YYYYMMDD", new_date, "the business date")->required();

  if (const auto status = kestrel::tools::ParseToolCommandLine(app, console)) return *status;
  try {
    if (!connection_string_file.empty()) {
      connection_string = kestrel::tools::ReadConnectionStringFile(connection_string_file);
    }
    if (connection_string.empty()) {
      std::cerr
          << "kestrel-db: give the database with --connection-string or --connection-string-file\n";
      return kestrel::kExitUsage;
    }
    if (init->parsed()) {
      if (seed) {
        kestrel::tools::InitDemoDatabase(connection_string);
        std::cout << "schema and demo seed created\n";
      } else {
        kestrel::tools::InitDatabase(connection_string, task, init_date);
        std::cout
            << "schema created; task " << task.task_no << " set up with six threads and "
            << "business date " << kestrel::tools::BusinessDateText(connection_string)
            << "\nnext: set ARIP and ARPort (the dialog or `settings set`) and a scramble key "
            << "(`settings set " << task.task_no << " PasswordScrambleKey`)\n";
      }
    } else if (task_add->parsed()) {
      kestrel::tools::AddTask(connection_string, task);
      std::cout << "task " << task.task_no << " set up with six threads\n";
    } else if (show->parsed()) {
      kestrel::tools::ShowSettings(connection_string, task_no, std::cout);
    } else if (set->parsed()) {
      const bool secret = kestrel::tools::IsSecretSetting(key);
      if (value_option->count() > 0 && secret) {
        std::cerr << "kestrel-db: warning: a key on the command line shows in the process list "
                     "and the shell's history; leave VALUE off to type it unseen\n";
      }
      if (value_option->count() == 0 &&
          !kestrel::tools::ReadSecretLine(std::cin, value, key + " (not shown): ")) {
        std::cerr << "kestrel-db: no value on standard input\n";
        return kestrel::kExitUsage;
      }
      std::cout << kestrel::tools::SetSetting(connection_string, task_no, key, value)
                << " set for task " << task_no << "\n";
    } else if (date_set->parsed()) {
      kestrel::tools::SetBusinessDate(connection_string, new_date);
      std::cout << "business date " << kestrel::tools::BusinessDateText(connection_string) << "\n";
    } else if (date->parsed()) {
      std::cout << kestrel::tools::BusinessDateText(connection_string) << "\n";
    }
    return kestrel::kExitDone;
  } catch (const kestrel::tools::RefusedInput& e) {
    std::cerr << "kestrel-db: " << e.what() << "\n";
    return kestrel::kExitRefused;
  } catch (const std::exception& e) {
    std::cerr << "kestrel-db: " << kestrel::platform::GbkToUtf8(e.what()) << "\n";
    return kestrel::kExitFailed;
  }
}
