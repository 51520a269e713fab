// kestrel-dbf: look into and prepare the DBF exchange files.
#include <CLI/CLI.hpp>
#include <iostream>

#include "DumpDbf.h"
#include "ToolConsole.h"
#include "dbf/DataDefineUnit.h"
#include "dbf/DbfFileCheck.h"
#include "platform/Gbk.h"

namespace {

// The engine's messages are GBK; the terminal is UTF-8.
int Fail(const std::exception& e) {
  // Goes to standard error, so that a listing redirected to a file holds no messages.
  std::cerr << "kestrel-dbf: " << kestrel::platform::GbkToUtf8(e.what()) << "\n";
  return 1;
}

}  // namespace

// Parses one subcommand, runs it and turns the outcome into the exit status: 0 for success, 1 for
// an inconsistent file or an exception.
int main(int argc, char** argv) {
  // Must outlive the parsing, which uses its argument pointers, and the output, which relies on
  // its console setting.
  kestrel::tools::ToolConsole console(argc, argv);
  CLI::App app{
      "Looks into and prepares the dBase III exchange files shared with the batch-order "
      "client. Reading takes no lock, so it is safe while the task and the client run."};
  app.require_subcommand(1);
  // One variable serves all three subcommands, as a run accepts exactly one of them.
  std::string path;
  bool show_blank = false;

  CLI::App* dump = app.add_subcommand(
      "dump",
      "Print the header, the field descriptors and every record with its deletion flag "
      "and processed mark (BYZD); text is shown in UTF-8, blank fields are left out and the "
      "password column ZJZHMM is hidden");
  dump->add_option("FILE", path, "the DBF file")->required();
  dump->add_flag("--blank", show_blank, "also print the fields that hold only spaces");

  CLI::App* check = app.add_subcommand(
      "check",
      "Check that the header agrees with the field descriptors and with the file size; "
      "exit status 1 with the reason when it does not");
  check->add_option("FILE", path, "the DBF file")->required();

  CLI::App* create =
      app.add_subcommand("create-request",
                         "Create the request file (the 33-column RZRQ_CX layout) as the task does "
                         "at start-up; an existing file is left as it is and only checked to open");
  create->add_option("FILE", path, "path of the request file, e.g. .../RZRQ_CX20240105.dbf")
      ->required();

  CLI11_PARSE(app, console.argc(), console.argv());
  // Two forms of the path are kept: file is for opening, while path stays in UTF-8 for showing to
  // the operator.
  const std::string file = kestrel::tools::SystemPath(path);

  try {
    if (dump->parsed()) {
      kestrel::tools::DumpDbf(file, path, show_blank, std::cout);
    } else if (check->parsed()) {
      // An empty reason means that the file is consistent.
      const std::string reason = kestrel::CheckDbfFile(file);
      if (!reason.empty()) {
        // An inconsistency is a result of the check and goes to standard output; only exceptions
        // are reported through Fail.
        std::cout << path << ": inconsistent: " << reason << "\n";
        return 1;
      }
      std::cout << path << ": consistent\n";
    } else if (create->parsed()) {
      // The line below is printed only if this returns, because a failure arrives as an exception.
      kestrel::EnsureRequestFile(file);
      std::cout << path << ": request file ready\n";
    }
  } catch (const std::exception& e) {
    return Fail(e);
  }
  return 0;
}
