// kestrel-db: initialise a Kestrel database, show and set a task's settings
// (this is how an operator sets the password scramble keys), and show the
// business date. The database is named by an ODBC connection string, given
// directly or in a file; neither the string nor a secret is ever printed.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "DbCommands.h"
#include "SecretInput.h"
#include "ToolConsole.h"
#include "platform/Gbk.h"

int main(int argc, char** argv) {
  // Lives until main returns: the parser reads its argument pointers, and its destructor undoes
  // console changes only after the last output.
  kestrel::tools::ToolConsole console(argc, argv);
  CLI::App app{"Initialise a Kestrel database and manage a task's settings"};
  app.require_subcommand(1);
  // Lets the connection options stand after a subcommand too, as in "init --connection-string
  // ...". Subcommands inherit this when they are added, so it has to be set before them.
  app.fallthrough();
  std::string connection_string;
  std::string connection_string_file;
  auto* direct =
      app.add_option("--connection-string", connection_string,
                     "ODBC connection string, e.g. Driver=SQLite3;Database=/path/kestrel.db");
  auto* from_file = app.add_option(
      "--connection-string-file", connection_string_file,
      "file holding the connection string (keeps a password out of the process list)");
  // Giving both options is a parse error, so there is no question of which one wins.
  direct->excludes(from_file);

  bool seed = false;
  auto* init = app.add_subcommand("init", "create the tables (and the demo task with --seed)");
  init->add_flag("--seed", seed, "add the demo task's settings and reference data");

  auto* settings = app.add_subcommand("settings", "show or set a task's settings");
  settings->require_subcommand(1);
  // Shared by show and set, which is fine because one run accepts a single settings subcommand.
  std::int64_t task_no = 0;
  auto* show = settings->add_subcommand("show", "every setting of the task, secrets masked");
  show->add_option("TASKNO", task_no, "task number")->required();
  std::string key;
  std::string value;
  auto* set = settings->add_subcommand(
      "set", "store one setting; without VALUE it is read from standard input");
  set->add_option("TASKNO", task_no, "task number")->required();
  set->add_option("KEY", key, "setting name")->required();
  // Not marked as required; its count tells later whether the value was given on the command line.
  auto* value_option = set->add_option("VALUE", value, "the value (omit for secrets)");

  auto* date = app.add_subcommand("date", "the business date");

  // On a parse error or a help request this macro prints the text and returns from main, so
  // nothing below runs.
  CLI11_PARSE(app, console.argc(), console.argv());
  try {
    // The file's text takes the place of the direct string, and from here on both ways are the
    // same.
    if (!connection_string_file.empty()) {
      connection_string = kestrel::tools::ReadConnectionStringFile(connection_string_file);
    }
    if (connection_string.empty()) {
      std::cerr
          << "kestrel-db: give the database with --connection-string or --connection-string-file\n";
      // Status 2 means that needed input is missing; failures thrown by a command give 1.
      return 2;
    }
    if (init->parsed()) {
      kestrel::tools::InitDatabase(connection_string, seed);
      std::cout << (seed ? "schema and demo seed created\n" : "schema created\n");
    } else if (show->parsed()) {
      kestrel::tools::ShowSettings(connection_string, task_no, std::cout);
    } else if (set->parsed()) {
      // Standard input is read only when VALUE was left out. An empty line is accepted as an empty
      // value; only the end of input is refused.
      if (value_option->count() == 0 && !kestrel::tools::ReadSecretLine(std::cin, value)) {
        std::cerr << "kestrel-db: no value on standard input\n";
        return 2;
      }
      // Prints the key as the settings table spells it, and not the value, which may be a secret.
      std::cout << kestrel::tools::SetSetting(connection_string, task_no, key, value)
                << " set for task " << task_no << "\n";
    } else if (date->parsed()) {
      std::cout << kestrel::tools::BusinessDateText(connection_string) << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kestrel-db: " << kestrel::platform::GbkToUtf8(e.what()) << "\n";
    return 1;
  }
}
