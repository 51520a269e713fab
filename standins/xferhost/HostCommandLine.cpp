#include "xferhost/HostCommandLine.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "host/ExitCodes.h"
#include "platform/Gbk.h"

namespace kestrel::xferhost {
namespace {

// Derived from std::runtime_error so that the last catch clause handles it together with a failed
// GBK conversion.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file's first line; a connection string has no line breaks.
std::string ReadFirstLine(const std::string& path) {
  // Binary mode leaves line ends as they are on every platform. For "abc\r\n" getline stops at the
  // line feed and leaves "abc\r", whose last byte is removed below. An empty file gives an empty
  // string, not an error.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OptionError("--connection-string-file: cannot read " + path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::vector<HostTask> ParseTasks(const std::vector<std::string>& texts) {
  std::string error;
  const auto tasks = ParseHostTasks(texts, error);
  if (!tasks) throw OptionError(error);
  return *tasks;
}

}  // namespace

ParsedCommandLine ParseHostCommandLine(const std::vector<std::string>& arguments,
                                       const std::string& default_library) {
  CLI::App app{"Loads a task library, drives it from six worker threads and answers its messages.",
               "kestrel-xferhost"};
  // A repeated option takes its last value, as the Linux host's parser does.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  HostCommandLine options;
  options.library = default_library;
  std::vector<std::string> tasks;
  std::uint64_t task_id = 1;
  std::uint64_t task_no = 1;
  int threads = 6;
  std::string connection_string;
  std::string connection_string_file;
  bool no_shared_memory = false;
  double run_for = 0;
  app.add_option("--library", options.library,
                 "The task library (default: kestrel.dll beside this program)");
  app.add_option("--task-id", task_id, "The host's identifier of the task (default 1)")
      ->check(
          CLI::Range(std::uint64_t{0}, std::uint64_t{std::numeric_limits<std::uint32_t>::max()}));
  app.add_option("--task-no", task_no, "The task's serial number (default 1)")
      ->check(
          CLI::Range(std::uint64_t{0}, std::uint64_t{std::numeric_limits<std::uint32_t>::max()}));
  app.add_option("--task", tasks,
                 "Run this task (number N, or N:ID with the host's id ID), on six threads of its "
                 "own; more than once for several tasks (instead of --task-no and --task-id)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--threads", threads, "The thread count the host reports to the task (default 6)")
      ->check(CLI::Range(0, 1000));
  auto* text = app.add_option("--connection-string", connection_string,
                              "The database connection string (visible in the process list)");
  auto* file = app.add_option("--connection-string-file", connection_string_file,
                              "Read the connection string from the first line of this file");
  text->excludes(file);
  app.add_flag("--no-shared-memory", no_shared_memory,
               "Answer the main-handle question with 0, so the task asks by message");
  app.add_flag("--headless,--offscreen", options.headless,
               "Keep the host window hidden; the host-log lines still go to stdout");
  auto* run = app.add_option("--run-for", run_for, "Send the stop message after this many seconds")
                  ->check(CLI::NonNegativeNumber);
  auto* shot = app.add_option("--screenshot", options.screenshot,
                              "Save a PNG of the host window (shown for it)");
  app.add_option("--screenshot-after", options.screenshot_after,
                 "Seconds before the screenshot (default 1)")
      ->check(CLI::NonNegativeNumber)
      ->needs(shot);
  app.add_flag("--screenshot-at-stop", options.screenshot_at_stop,
               "Take the screenshot when the stop is asked for, once the monitor has shown the "
               "last answers, and send the stop after it")
      ->needs(shot);
  app.add_flag("--monitor-standalone", options.monitor_standalone,
               "Show the task's monitor window on its own instead of inside the host window");
  app.add_flag("--print-monitor", options.print_monitor,
               "Print which monitor window each task gave, and the monitor's grid as it shows it "
               "whenever that changes (\"monitor grid: ...\" lines on stdout)");
  auto* cycles = app.add_option("--cycles", options.cycles,
                                "Load, run, stop and unload the task this many times (needs "
                                "--run-for), printing the process's handles, private bytes and "
                                "threads after each unload")
                     ->check(CLI::Range(1, 1000));
  cycles->needs(run);
  app.add_flag("--keep-threads", options.keep_threads,
               "Keep the worker threads in a pool past each unload and run the next load's "
               "RunKESTRELTask calls on them, as a host with a thread pool does");

  ParsedCommandLine result;
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
    options.tasks = {HostTask{static_cast<HostWord>(task_id), static_cast<HostWord>(task_no)}};
    if (!tasks.empty()) options.tasks = ParseTasks(tasks);
    options.threads = threads;
    if (!connection_string_file.empty()) connection_string = ReadFirstLine(connection_string_file);
    options.connection_string = platform::Utf8ToGbk(connection_string);
    options.shared_memory = !no_shared_memory;
    if (*run) options.run_for = run_for;
    result.options = std::move(options);
  } catch (const CLI::CallForHelp&) {
    result.output = app.help();
  } catch (const CLI::ParseError& e) {
    result.output = std::string(e.what()) + "\n";
    result.exit_code = kExitUsage;
    result.output_is_error = true;
  } catch (const std::runtime_error& e) {  // OptionError, or text that is no GBK
    result.output = std::string(e.what()) + "\n";
    result.exit_code = kExitUsage;
    result.output_is_error = true;
  }
  return result;
}

}  // namespace kestrel::xferhost
