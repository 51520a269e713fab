// kestrel-demo-run: runs the forwarding end to end once (see Chain.h) and
// prints what happened: the AR server's table (requests, answers, errors,
// latency per function), the batch-order client's count, the task's error
// lines, and where the files and logs are. Exits with the scenario's verdict.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/Process.h"
#include "support/e2e/Chain.h"

namespace {

namespace fs = std::filesystem;
using kestrel::test::TChain;

// A path below the current directory is shown relative to it, and other paths stay as given. From
// /work, /work/var/demo/host.log becomes var/demo/host.log, while /tmp/x would become ../tmp/x and
// so is printed whole. An empty result, as for a path that is already relative, also leaves the
// input unchanged.
std::string Shown(const std::string& path) {
  const fs::path relative = fs::path(path).lexically_relative(fs::current_path());
  return !relative.empty() && relative.native().rfind("..", 0) != 0 ? relative.string() : path;
}

// The AR server's lines from its table on (and the problems it listed).
void PrintArServerReport(const std::string& out) {
  std::istringstream lines(out);
  bool table = false;
  for (std::string line; std::getline(lines, line);) {
    // Once the table's heading is seen the flag stays set, so the rest of the output is printed.
    // Before it, just the lines with one of the two problem prefixes pass.
    if (line.rfind("function ", 0) == 0) table = true;
    if (table || line.rfind("line ", 0) == 0 || line.rfind("error: ", 0) == 0) {
      std::cout << "  " << line << "\n";
    }
  }
}

void PrintTaskErrors(const std::string& host_out) {
  // The whole line must match: a time with milliseconds, level 6, then the text. Of "12:30:05.123
  // 6 text" the summary prints "text".
  static const std::regex error_line(R"(^\d\d:\d\d:\d\d\.\d{3} 6 (.*)$)");
  std::istringstream lines(host_out);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, error_line)) continue;
    // Counting goes on after the fifth line, so that 8 errors print five lines and "... and 3
    // more".
    if (++count <= 5) std::cout << "  " << m[1] << "\n";
  }
  if (count > 5) std::cout << "  ... and " << count - 5 << " more\n";
  std::cout << "demo: " << count << " error line" << (count == 1 ? "" : "s")
            << " in the task's host log\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs the forwarding end to end: database, AR server simulator, batch-order "
      "simulator and the host with the task library; prints a summary and exits with "
      "the scenario's verdict."};
  std::string work_dir = "var/demo";
  std::string scenario;
  std::string accounts;
  double timeout_s = 40;
  std::string win32_build;
  std::string wine_run = "tests/support/wine/wine-run";
  app.add_option("--work-dir", work_dir,
                 "directory for the database, files and logs (default var/demo)");
  app.add_option("--scenario", scenario, "kestrel-arserver scenario")->required();
  app.add_option("--accounts", accounts, "kestrel-norv accounts file")->required();
  app.add_option("--timeout", timeout_s,
                 "seconds the AR server waits for missing answers (default 40)");
  app.add_option("--win32", win32_build,
                 "the Windows build's directory: run its kestrel-xferhost.exe, kestrel.dll and "
                 "Q7SDK.dll under Wine (its wineserver started)");
  app.add_option("--wine-run", wine_run,
                 "the script that runs a Windows program in that build's Wine prefix");
  // On bad arguments or --help this macro returns from main, so nothing is started.
  CLI11_PARSE(app, argc, argv);

  // The other programs are the ones built beside this one.
  if (!kestrel::platform::GetEnvironmentVariable("KESTREL_BIN_DIR")) {
    // Set before a child starts, because HostProcess looks its programs up in this directory. A
    // value already in the environment wins.
    setenv("KESTREL_BIN_DIR", fs::canonical("/proc/self/exe").parent_path().c_str(), 1);
  }
  try {
    kestrel::test::ChainSettings settings;
    settings.work_dir = work_dir;
    // Resolved against this process's current directory, so that the paths do not depend on where
    // a child runs.
    settings.scenario = fs::absolute(scenario).string();
    settings.accounts = fs::absolute(accounts).string();
    // The server gets whole seconds: 2.5 is passed as 2, while the wait below still uses 2500 ms
    // plus its margin.
    settings.arserver_args = {"--timeout", std::to_string(static_cast<int>(timeout_s))};
    if (!win32_build.empty()) {
      settings.windows_build_dir = fs::absolute(win32_build).string();
      settings.wine_run = fs::absolute(wine_run).string();
      settings.start_timeout = std::chrono::seconds(120);
    }
    // The host window with the monitor as the run ends, once the monitor
    // shows the last answers; a picture of an earlier run never stands in.
    settings.host_screenshot = (fs::absolute(work_dir) / "host-window.png").string();
    settings.host_screenshot_at_stop = true;
    // A missing file is no error here. Because of this removal, the existence check at the end can
    // only find a picture from this run.
    fs::remove(*settings.host_screenshot);
    TChain chain(settings);
    std::cout << "demo: AR server, batch-order client and "
              << (win32_build.empty() ? "host" : "the Windows host under Wine") << " starting in "
              << Shown(chain.WorkDir()) << std::endl;
    // The simulators start before the host, since the task logs in to the AR server during its
    // start-up.
    chain.StartArServer();
    chain.StartNorv();
    chain.StartHost();
    // The AR server waits up to the timeout for missing answers, then reports.
    const auto verdict = chain.WaitForArServer(
        std::chrono::milliseconds(static_cast<long>(timeout_s * 1000)) + std::chrono::seconds(15));
    // No verdict means the server was still running after the timeout plus 15 s, 55 s by default.
    // The run still stops the others and prints its report before it fails.
    if (!verdict) chain.KillArServer();
    const auto host_exit = chain.StopHost();
    chain.StopNorv();
    // Saved after the three programs have been stopped, so that their last lines can be included.
    chain.SaveOutputs();

    std::cout << "demo: scenario " << Shown(settings.scenario) << ":\n";
    PrintArServerReport(chain.ArServer().Stdout());
    for (const std::string& line : chain.Norv().StdoutLines()) {
      // The six characters cut off are "norv: ", so the printed text begins with "executed".
      if (line.rfind("norv: executed", 0) == 0)
        std::cout << "demo: batch-order client " << line.substr(6) << "\n";
    }
    PrintTaskErrors(chain.Host().Stdout());
    std::cout << "demo: exchange files " << Shown(chain.RequestFile()) << ", "
              << Shown(chain.AnswerFile()) << ", " << Shown(chain.TargetFile()) << "\n"
              << "demo: task logs in " << Shown(chain.TaskLogDir()) << "/, program output in "
              << Shown(chain.Path("arserver.log")) << ", " << Shown(chain.Path("norv.log")) << ", "
              << Shown(chain.Path("host.log")) << "\n";
    if (fs::exists(*settings.host_screenshot)) {
      std::cout << "demo: the host window with the monitor at the end in "
                << Shown(*settings.host_screenshot) << "\n";
    } else {
      std::cout << "demo: no picture of the host window was taken (see host.log)\n";
    }
    // Tested first, because the branches below dereference the verdict.
    if (!verdict) {
      std::cout << "demo: FAIL: the AR server did not finish\n";
      return 1;
    }
    // An empty host_exit also compares unequal to 0, so a host without an exit code fails the run
    // and is shown as -1.
    if (host_exit != 0) {
      std::cout << "demo: FAIL: the host ended with " << host_exit.value_or(-1) << "\n";
      // A host failure must not end in success: verdict 0 becomes 1, while a verdict of 3 stays 3.
      return *verdict == 0 ? 1 : *verdict;
    }
    std::cout << "demo: " << (*verdict == 0 ? "PASS" : "FAIL") << "\n";
    return *verdict;
  } catch (const std::exception& e) {
    // The chain was a local of the try block, so it is already destroyed when this is printed.
    std::cerr << "kestrel-demo-run: " << e.what() << "\n";
    return 1;
  }
}
