/*
 * Turns the argument list into either a filled HostOptions or a text to print with an exit code.
 * The parser first splits the arguments against the option table; a failed split or a help request
 * returns at once. After that the combinations are checked and the values converted, and an
 * OptionError thrown on the way, here or in a helper, ends in one catch that makes its text the
 * output. The options move into the result as the last step, so a failure leaves them nullopt.
 */
#include "xferhost/HostOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <stdexcept>

#include "host/ExitCodes.h"
#include "platform/Gbk.h"

namespace kestrel::xferhost {
namespace {

// Its text becomes the output the user sees. As a type of its own it keeps the catch in
// ParseHostOptions from swallowing other runtime errors.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole value must be one decimal number: "6x", "-1" and an empty value leave ok false and are
// refused.
HostWord ParseWord(const QCommandLineParser& parser, const QString& name) {
  bool ok = false;
  const qulonglong value = parser.value(name).toULongLong(&ok);
  if (!ok)
    throw OptionError(QStringLiteral("--%1: not a non-negative integer: %2")
                          .arg(name, parser.value(name))
                          .toStdString());
  return static_cast<HostWord>(value);
}

double ParseSeconds(const QCommandLineParser& parser, const QString& name) {
  bool ok = false;
  const double value = parser.value(name).toDouble(&ok);
  // Zero is accepted; only a negative or unreadable value is refused.
  if (!ok || value < 0)
    throw OptionError(QStringLiteral("--%1: not a number of seconds: %2")
                          .arg(name, parser.value(name))
                          .toStdString());
  return value;
}

// The file's first line; a connection string has no line breaks.
std::string ReadConnectionStringFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw OptionError(QStringLiteral("--connection-string-file: cannot read %1: %2")
                          .arg(path, file.errorString())
                          .toStdString());
  }
  QByteArray text = file.readAll();
  // Without a line feed the index is -1 and the whole file counts as the first line; an empty file
  // gives an empty string.
  const qsizetype end = text.indexOf('\n');
  if (end >= 0) text.truncate(end);
  // Comes after the cut, when a carriage return can stand at the end: "a\r\nb" is first cut to
  // "a\r" and then to "a".
  if (text.endsWith('\r')) text.chop(1);
  return text.toStdString();
}

}  // namespace

ParsedOptions ParseHostOptions(const QStringList& arguments, const QString& executable_dir) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Loads a task library, drives it from six worker threads and answers its messages."));
  const QCommandLineOption help = parser.addHelpOption();
  // An entry with a value name takes a value, and a fourth field is its default. value() falls
  // back to that default, while isSet() is true only for an option that was really given; the
  // checks below depend on the difference.
  parser.addOptions({
      {"library", "The task library (default: libkestrel.so next to this program).", "path",
       QDir(executable_dir).filePath("libkestrel.so")},
      {"task-id", "The host's identifier of the task (default 1).", "n", "1"},
      {"task-no", "The task's serial number (default 1).", "n", "1"},
      {"task",
       "Run this task (number N, or N:ID with the host's id ID) on six threads of its own; "
       "more than once for several tasks (instead of --task-no and --task-id).",
       "N[:ID]"},
      {"threads", "The thread count the host reports to the task (default 6).", "n", "6"},
      {"connection-string", "The database connection string (visible in the process list).",
       "text"},
      {"connection-string-file", "Read the connection string from the first line of this file.",
       "file"},
      {"no-shared-memory", "Answer the main-handle question with 0, so the task asks by message."},
      {"offscreen", "No display; also print each host-log line to stdout."},
      {"run-for", "Send the stop message after this many seconds.", "seconds"},
      {"screenshot", "Save a PNG of the host window.", "file"},
      {"screenshot-after", "Seconds before the screenshot (default 1).", "seconds", "1"},
      {"screenshot-at-stop",
       "Take the screenshot when the stop is asked for, once the monitor has shown the last "
       "answers, and send the stop after it."},
      {"print-monitor",
       "Print which monitor window each task gave, and the monitor's grid as it shows it "
       "whenever that changes (\"monitor grid: ...\" lines on stdout)."},
  });

  ParsedOptions result;
  // parse(), unlike process(), neither prints nor exits, so errors and help go back to the caller
  // as data. It skips the first argument, the program's name.
  if (!parser.parse(arguments)) {
    result.output = parser.errorText() + "\n";
    result.exit_code = kExitUsage;
    result.output_is_error = true;
    return result;
  }
  // Handled before the combination checks, so help is given even beside options that contradict
  // each other. The exit code stays 0 and the options stay nullopt, which tells the caller to
  // print and end.
  if (parser.isSet(help)) {
    result.output = parser.helpText();
    if (!result.output.endsWith('\n')) result.output += '\n';
    return result;
  }
  try {
    if (!parser.positionalArguments().isEmpty()) {
      throw OptionError("unexpected argument: " +
                        parser.positionalArguments().first().toStdString());
    }
    if (parser.isSet("connection-string") && parser.isSet("connection-string-file")) {
      throw OptionError("give --connection-string or --connection-string-file, not both");
    }
    // The default of --screenshot-after does not count as set, so a plain command line passes this
    // check.
    if ((parser.isSet("screenshot-after") || parser.isSet("screenshot-at-stop")) &&
        !parser.isSet("screenshot")) {
      throw OptionError("--screenshot-after and --screenshot-at-stop need --screenshot");
    }
    HostOptions options;
    options.library = parser.value("library");
    // Parsed even when --task replaces the result below, so a malformed --task-id or --task-no is
    // refused in either case.
    options.tasks = {HostTask{ParseWord(parser, "task-id"), ParseWord(parser, "task-no")}};
    if (parser.isSet("task")) {
      std::vector<std::string> texts;
      // values() keeps the order of the command line, and with it the order of the tasks: the
      // first one is the one the host's menu configures.
      for (const QString& text : parser.values("task")) texts.push_back(text.toStdString());
      std::string error;
      const auto tasks = ParseHostTasks(texts, error);
      if (!tasks) throw OptionError(error);
      options.tasks = *tasks;
    }
    const HostWord threads = ParseWord(parser, "threads");
    // Compared while still a HostWord, before the cast to int could change a large value. Zero
    // passes.
    if (threads > 1000) throw OptionError("--threads: at most 1000");
    options.threads = static_cast<int>(threads);
    // Text arrives as UTF-8; everything inside the system is GBK.
    if (parser.isSet("connection-string")) {
      options.connection_string =
          platform::Utf8ToGbk(parser.value("connection-string").toStdString());
    } else if (parser.isSet("connection-string-file")) {
      options.connection_string =
          platform::Utf8ToGbk(ReadConnectionStringFile(parser.value("connection-string-file")));
    }
    options.shared_memory = !parser.isSet("no-shared-memory");
    options.offscreen = parser.isSet("offscreen");
    if (parser.isSet("run-for")) options.run_for = ParseSeconds(parser, "run-for");
    // The option has no default, so without it this is empty, which means no picture.
    options.screenshot = parser.value("screenshot");
    options.screenshot_after = ParseSeconds(parser, "screenshot-after");
    options.screenshot_at_stop = parser.isSet("screenshot-at-stop");
    options.print_monitor = parser.isSet("print-monitor");
    result.options = std::move(options);
  } catch (const OptionError& e) {
    result.output = QString::fromStdString(e.what()) + "\n";
    result.exit_code = kExitUsage;
    result.output_is_error = true;
  }
  return result;
}

}  // namespace kestrel::xferhost
