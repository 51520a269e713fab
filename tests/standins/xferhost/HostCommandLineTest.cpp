// The Windows host's command line: the options the Linux host takes, the
// same exit codes for bad ones.
#include "xferhost/HostCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Gbk.h"
#include "support/TempDir.h"

namespace kestrel::xferhost {
namespace {

using ::testing::HasSubstr;

TEST(HostCommandLine, OptionsAndDefaults) {
  const ParsedCommandLine defaults = ParseHostCommandLine({}, "C:\\host\\kestrel.dll");
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->library, "C:\\host\\kestrel.dll");
  EXPECT_EQ(defaults.options->tasks, (std::vector<HostTask>{HostTask{1, 1}}));
  EXPECT_EQ(defaults.options->threads, 6);
  EXPECT_TRUE(defaults.options->shared_memory);
  EXPECT_FALSE(defaults.options->headless);
  EXPECT_FALSE(defaults.options->run_for);
  EXPECT_EQ(defaults.options->connection_string, "");

  const ParsedCommandLine set =
      ParseHostCommandLine({"--library", "D:\\k.dll", "--task-id", "7", "--task-no", "42",
                            "--threads", "3", "--no-shared-memory", "--headless", "--run-for",
                            "2.5", "--connection-string", "Driver=SQLite3;Database=C:\\数据\\k.db"},
                           "unused");
  ASSERT_TRUE(set.options) << set.output;
  EXPECT_EQ(set.options->library, "D:\\k.dll");
  EXPECT_EQ(set.options->tasks, (std::vector<HostTask>{HostTask{7, 42}}));
  EXPECT_EQ(set.options->threads, 3);
  EXPECT_FALSE(set.options->shared_memory);
  EXPECT_TRUE(set.options->headless);
  EXPECT_EQ(set.options->run_for, 2.5);
  EXPECT_EQ(set.options->connection_string,
            platform::Utf8ToGbk("Driver=SQLite3;Database=C:\\数据\\k.db"));

  // The Linux host's spelling of a run without a window.
  EXPECT_TRUE(ParseHostCommandLine({"--offscreen"}, "x").options->headless);

  EXPECT_EQ(defaults.options->screenshot, "");
  EXPECT_FALSE(defaults.options->monitor_standalone);
  const ParsedCommandLine shot = ParseHostCommandLine(
      {"--screenshot", "C:\\图\\host.png", "--screenshot-after", "3", "--monitor-standalone"}, "x");
  ASSERT_TRUE(shot.options) << shot.output;
  EXPECT_EQ(shot.options->screenshot, "C:\\图\\host.png");
  EXPECT_EQ(shot.options->screenshot_after, 3.0);
  EXPECT_TRUE(shot.options->monitor_standalone);

  EXPECT_FALSE(defaults.options->print_monitor);
  EXPECT_TRUE(ParseHostCommandLine({"--print-monitor"}, "x").options->print_monitor);

  EXPECT_EQ(defaults.options->cycles, 1);
  const ParsedCommandLine cycles = ParseHostCommandLine({"--cycles", "5", "--run-for", "3"}, "x");
  ASSERT_TRUE(cycles.options) << cycles.output;
  EXPECT_EQ(cycles.options->cycles, 5);
  EXPECT_FALSE(cycles.options->keep_threads);
  EXPECT_TRUE(ParseHostCommandLine({"--keep-threads"}, "x").options->keep_threads);
}

TEST(HostCommandLine, SeveralTasksAndRepeatedOptions) {
  const ParsedCommandLine two = ParseHostCommandLine({"--task", "1", "--task", "2:9"}, "x");
  ASSERT_TRUE(two.options) << two.output;
  EXPECT_EQ(two.options->tasks, (std::vector<HostTask>{HostTask{1, 1}, HostTask{9, 2}}));
  // A repeated option takes its last value, as on Linux.
  const ParsedCommandLine repeated = ParseHostCommandLine(
      {"--threads", "3", "--threads", "4", "--run-for", "1", "--run-for", "2"}, "x");
  ASSERT_TRUE(repeated.options) << repeated.output;
  EXPECT_EQ(repeated.options->threads, 4);
  EXPECT_EQ(repeated.options->run_for, 2.0);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--task", "1", "--task", "1"},
        {"--task", "x"},
        {"--task", "2:"}}) {
    const ParsedCommandLine refused = ParseHostCommandLine(bad, "x");
    EXPECT_FALSE(refused.options);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_THAT(refused.output, HasSubstr("--task"));
  }
}

TEST(HostCommandLine, TheConnectionStringFileGivesItsFirstLine) {
  test::TempDir dir;
  // Binary mode keeps the \r\n as written on any platform, so the test covers dropping the
  // carriage return as well as the line feed. The temporary stream closes before the parser opens
  // the file.
  std::ofstream(dir.File("cs"), std::ios::binary) << "Driver=SQLite3;Pwd=秘密\r\nsecond line\n";
  const ParsedCommandLine parsed =
      ParseHostCommandLine({"--connection-string-file", dir.File("cs")}, "x");
  ASSERT_TRUE(parsed.options) << parsed.output;
  EXPECT_EQ(parsed.options->connection_string, platform::Utf8ToGbk("Driver=SQLite3;Pwd=秘密"));
}

TEST(HostCommandLine, BadOptionsExitWithTwoAndHelpWithZero) {
  // Each row gives the arguments and a piece of the expected message, which can name the option
  // that is missing: --cycles 3 alone has to mention --run-for.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--task-no", "-1"}, "--task-no"},
      {{"--task-id", "x"}, "--task-id"},
      {{"--threads", "1001"}, "--threads"},
      {{"--run-for", "-3"}, "--run-for"},
      {{"--connection-string", "a", "--connection-string-file", "b"}, "excludes"},
      {{"--connection-string-file", "/no/such/file"}, "cannot read /no/such/file"},
      {{"--no-such-option"}, "--no-such-option"},
      {{"stray"}, "stray"},
      {{"--screenshot-after", "2"}, "--screenshot"},
      {{"--cycles", "3"}, "--run-for"},
      {{"--cycles", "0", "--run-for", "1"}, "--cycles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ParsedCommandLine parsed = ParseHostCommandLine(c.arguments, "x");
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, 2);
    EXPECT_TRUE(parsed.output_is_error);
    EXPECT_THAT(parsed.output, HasSubstr(c.message));
  }
  const ParsedCommandLine help = ParseHostCommandLine({"--help"}, "x");
  // Help gives no options either, so a caller tells it from an error by the exit code, 0 instead
  // of 2.
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.output, HasSubstr("--connection-string-file"));
}

}  // namespace
}  // namespace kestrel::xferhost
