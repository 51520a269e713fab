// kestrel-dbf: look into, check, mark and prepare the DBF exchange files.
#include <CLI/CLI.hpp>
#include <iostream>

#include "DumpDbf.h"
#include "ReconcileCommand.h"
#include "ToolCommandLine.h"
#include "ToolConsole.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFileCheck.h"
#include "platform/Gbk.h"

// Declares the subcommands, parses once, then runs the one that was chosen. CLI11 fills the locals
// through references while parsing, so they are declared ahead of the parse and read after it.
// Exceptions of the file commands become exit statuses at the end; reconcile does that for itself.
int main(int argc, char** argv) {
  kestrel::tools::ToolConsole console(argc, argv);
  CLI::App app{
      "Looks into, checks, marks and prepares the dBase III exchange files shared with the "
      "batch-order client. Reading takes no lock and a mark takes the record's lock, as the "
      "task's do, so it is safe while the task and the client run."};
  kestrel::tools::AddExitCodeHelp(app);
  // Exactly one subcommand a run, which is why the chain of parsed() tests below needs no final
  // else.
  app.require_subcommand(1);
  // Shared by the four commands that take a FILE; only one of them runs, so they can't disturb
  // each other.
  std::string path;
  kestrel::tools::DumpFilter filter;

  CLI::App* dump = app.add_subcommand(
      "dump",
      "Print the header, the field descriptors and the records with their deletion flag "
      "and processed mark (BYZD); text is shown in UTF-8, blank fields are left out and the "
      "password column ZJZHMM is hidden");
  dump->add_option("FILE", path, "the DBF file")->required();
  dump->add_flag("--blank", filter.show_blank_fields,
                 "also print the fields that hold only spaces");
  dump->add_flag("--unhandled", filter.unhandled_only,
                 "only live records without a processed mark (X, F, Y)");
  dump->add_option("--sender", filter.sender, "only the records whose WBZDYXH is this sender id");
  // No variable is bound here: the callback parses the range straight into filter, and a bad one
  // throws CLI11's own error, so it is handled with the other parse errors.
  dump->add_option("--rec", "only these records: A-B, or one number")
      ->each([&filter](const std::string& range) {
        if (!kestrel::tools::ParseRecordRange(range, filter))
          throw CLI::ValidationError("--rec", "a range A-B or a record number, not " + range);
      });

  CLI::App* check = app.add_subcommand(
      "check",
      "Check that the header agrees with the field descriptors and with the file size; "
      "exit status 3 with the reason when it does not");
  check->add_option("FILE", path, "the DBF file")->required();

  std::int32_t rec_no = 0;
  std::string mark;
  CLI::App* mark_command = app.add_subcommand(
      "mark",
      "Write a reply record's processed mark (BYZD) under the record's lock, as the task does: "
      "X handled, F not usable, Y skipped, \"\" none (the task reads the record again)");
  mark_command->add_option("FILE", path, "the answer or target file")->required();
  mark_command->add_option("REC", rec_no, "the record number (as dump shows it)")->required();
  // The empty string is a value of its own here, clearing the mark, so MARK is required and has no
  // default.
  mark_command->add_option("MARK", mark, "X, F, Y or \"\"")->required();

  CLI::App* create =
      app.add_subcommand("create-request",
                         "Create the request file (the 33-column RZRQ_CX layout) as the task does "
                         "at start-up; an existing file is left as it is and only checked to open");
  create->add_option("FILE", path, "path of the request file, e.g. .../RZRQ_CX20240105.dbf")
      ->required();

  kestrel::tools::TReconcileOptions reconcile_options;
  CLI::App* reconcile = kestrel::tools::AddReconcileCommand(app, reconcile_options);

  // A status here means the run is already over; no value means a command is to be run.
  if (const auto status = kestrel::tools::ParseToolCommandLine(app, console)) return *status;
  // Taken before the FILE handling because reconcile has no FILE and leaves path empty.
  if (reconcile->parsed()) {
    return kestrel::tools::RunReconcile(reconcile_options, std::cout, std::cerr);
  }
  // The form handed to the file functions; path stays as typed for the messages.
  const std::string file = kestrel::tools::SystemPath(path);

  try {
    if (dump->parsed()) {
      kestrel::tools::DumpDbf(file, path, filter, std::cout);
    } else if (check->parsed()) {
      // An empty reason means consistent. A mismatch is a result of the check, so it goes to
      // standard output and not to the error stream.
      const std::string reason = kestrel::CheckDbfFile(file);
      if (!reason.empty()) {
        std::cout << path << ": inconsistent: " << reason << "\n";
        return kestrel::kExitRefused;
      }
      std::cout << path << ": consistent\n";
    } else if (mark_command->parsed()) {
      // Holds the mark that was replaced; once printed, it tells the operator what to write to
      // undo the change.
      const std::string before = kestrel::tools::MarkRecord(file, rec_no, mark);
      std::cout << path << ": record " << rec_no << " marked [" << mark << "], was ["
                << kestrel::platform::GbkToUtf8(before) << "]\n";
    } else if (create->parsed()) {
      kestrel::EnsureRequestFile(file);
      std::cout << path << ": request file ready\n";
    }
  } catch (const kestrel::tools::RefusedInput& e) {
    // Printed as it stands, with no GBK conversion, and given the same status as a failed check.
    std::cerr << "kestrel-dbf: " << e.what() << "\n";
    return kestrel::kExitRefused;
  } catch (const std::exception& e) {
    // The engine's messages are GBK; the terminal is UTF-8.
    std::cerr << "kestrel-dbf: " << kestrel::platform::GbkToUtf8(e.what()) << "\n";
    return kestrel::kExitFailed;
  }
  return kestrel::kExitDone;
}
