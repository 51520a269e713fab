// kestrel-xferhost run as a child process against the fake task library.
#include <gtest/gtest.h>

#include <QImage>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/host/HostProcess.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
// Starts the host program anew for each case, waits for its exit and then checks the exit code,
// what it printed and, in most tests, the report file of the fake library. Host adds the options
// and the environment variable that point the program at that library and file. TaskReport looks
// facts up by the start of a line, and Word takes single values out of a line. The report is read
// after the exit, when the task has no more to add.
constexpr auto kExitTimeout = 60s;  // generous for the sanitizer builds

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "key=value" among the space-separated words of `line`.
std::string Word(const std::string& line, const std::string& key) {
  std::istringstream words(line);
  for (std::string w; words >> w;) {
    // The key must start the word and be followed by the equals sign: in "run=3 init_done=1" the
    // key init_done gives 1, while done finds nothing.
    if (w.rfind(key + "=", 0) == 0) return w.substr(key.size() + 1);
  }
  return "<missing>";
}

// What the fake task library wrote, in order.
struct TaskReport {
  std::vector<std::string> lines;
  std::vector<std::string> StartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The rest of the one line that starts with `prefix`; "<missing>" when none.
  std::string Rest(const std::string& prefix) const {
    const auto found = StartingWith(prefix);
    // Two matching lines count as missing too, so a fact reported twice fails the comparison.
    return found.size() == 1 ? found[0].substr(prefix.size()) : "<missing>";
  }
  std::set<int> Numbers(const std::string& key) const {
    std::set<int> out;
    for (const std::string& l : StartingWith(key + "=")) out.insert(std::stoi(Word(l, key)));
    return out;
  }
};

class Host {
 public:
  explicit Host(std::vector<std::string> args, std::vector<std::string> env = {})
      : process_(HostProcess::XferhostPath(), WithDefaults(std::move(args)),
                 WithReport(std::move(env))) {}

  HostProcess& process() { return process_; }
  TaskReport Report() const { return {ReadLines(report_)}; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  int Exit() {
    // No code means the time ran out; -1 then fails the callers' comparison with 0 or 1 as well.
    const auto code = process_.WaitForExit(kExitTimeout);
    EXPECT_TRUE(code) << "the host did not exit";
    return code.value_or(-1);
  }

 private:
  std::vector<std::string> WithDefaults(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"--offscreen", "--library", HostProcess::BinPath("libkestrel_fake_task.so")});
    return args;
  }
  std::vector<std::string> WithReport(std::vector<std::string> env) const {
    env.push_back("KESTREL_FAKE_TASK_REPORT=" + report_);
    return env;
  }

  // Members are built in this order: the path needs the directory, and the process needs the path
  // in its environment. They are destroyed in reverse, so the process object goes before its
  // directory.
  TempDir dir_;
  const std::string report_ = dir_.File("report.txt");
  HostProcess process_;
};

const std::set<int> kAllThreads{1, 2, 3, 4, 5, 6};

TEST(Xferhost, InitialisesOnTheWindowThreadThenRunsSixThreadsUntilRunForStops) {
  Host host({"--task-id", "7", "--task-no", "3", "--threads", "5", "--run-for", "0.5"});
  ASSERT_EQ(host.Exit(), 0) << host.process().Stderr();
  const TaskReport report = host.Report();
  ASSERT_FALSE(report.lines.empty());

  const std::string& init = report.lines[0];  // before any RunKESTRELTask
  EXPECT_EQ(init.rfind("init ", 0), 0u) << init;
  for (const char* key : {"gui_thread", "app", "host_wnd"}) EXPECT_EQ(Word(init, key), "1") << key;
  EXPECT_EQ(Word(init, "task_id"), "7");
  EXPECT_EQ(Word(init, "task_no"), "3");
  EXPECT_EQ(report.Rest("main_window_widget="), "1 enable_hook=1");

  std::set<std::string> run_threads;
  for (const std::string& run : report.StartingWith("run=")) {
    EXPECT_EQ(Word(run, "init_done"), "1") << run;
    EXPECT_EQ(Word(run, "object"), "1") << run;
    run_threads.insert(Word(run, "thread"));
  }
  EXPECT_EQ(report.Numbers("run"), kAllThreads);
  // Six different tags mean six threads, because an id can't pass to another thread while its
  // owner still waits for the stop.
  EXPECT_EQ(run_threads.size(), 6u);
  EXPECT_EQ(run_threads.count(Word(init, "thread")), 0u);

  // The answer is the --threads value, not the number of threads the host runs, which is six here
  // too.
  EXPECT_EQ(report.Rest("thread_count="), "5");
  EXPECT_EQ(report.StartingWith("stop").size(), 1u);
  EXPECT_EQ(report.Numbers("return"), kAllThreads);
}

struct ConnectionCase {
  const char* name;
  bool shared_memory;
  bool from_file;
  std::string text;  // UTF-8; the task sees GBK
  std::string by_shared_memory;
  std::string by_message;
};

// GoogleTest prints parameters through this, so its messages show the case name and not the
// connection string.
void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class XferhostConnectionString : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(XferhostConnectionString, ReachesTheTaskAndNeverTheOutput) {
  const ConnectionCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args{"--run-for", "0.3"};
  if (c.from_file) {
    std::ofstream(dir.File("cs")) << c.text << "\n";
    args.insert(args.end(), {"--connection-string-file", dir.File("cs")});
  } else {
    args.insert(args.end(), {"--connection-string", c.text});
  }
  if (!c.shared_memory) args.push_back("--no-shared-memory");
  Host host(args);
  ASSERT_EQ(host.Exit(), 0) << host.process().Stderr();
  const TaskReport report = host.Report();

  EXPECT_EQ(report.Rest("main_handle=") != "0", c.shared_memory);
  if (c.shared_memory) {
    EXPECT_EQ(report.Rest("shared_memory="), platform::Utf8ToGbk(c.by_shared_memory));
  } else {
    // Without the equals sign the prefix also matches shared_memory_missing, so this shows that
    // the task did not even try to open the mapping.
    EXPECT_TRUE(report.StartingWith("shared_memory").empty());
  }
  EXPECT_EQ(report.Rest("message="), platform::Utf8ToGbk(c.by_message));
  // The first 20 bytes are plain ASCII in each case, Driver=SQLite3;Datab for kChinese, so the cut
  // splits no character and the search works whether the output is UTF-8 or GBK.
  const std::string secret = c.text.substr(0, 20);
  EXPECT_EQ(host.process().Stdout().find(secret), std::string::npos);
  EXPECT_EQ(host.process().Stderr().find(secret), std::string::npos);
}

const std::string kChinese = "Driver=SQLite3;Database=/tmp/数据库.db;Pwd=s3cret";
// 9 + 291 = 300 bytes: shared memory delivers them all, while the message is cut to 255, the 9
// leading bytes and 246 of the p's.
const std::string kLong = "Driver=X;" + std::string(291, 'p');
INSTANTIATE_TEST_SUITE_P(
    Cases, XferhostConnectionString,
    ::testing::Values(ConnectionCase{"SharedMemoryFromFile", true, true, kChinese, kChinese,
                                     kChinese},
                      ConnectionCase{"MessageOnly", false, false, kChinese, "", kChinese},
                      // The message's buffer holds 255 bytes and the zero.
                      ConnectionCase{"LongString", true, true, kLong, kLong, kLong.substr(0, 255)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Xferhost, PrintsEachHostLogLineWithTimeAndLevel) {
  Host host({"--run-for", "0.3"});
  ASSERT_EQ(host.Exit(), 0) << host.process().Stderr();
  const std::regex format(R"((\d\d:\d\d:\d\d\.\d{3}) (\d+) (.*))");
  std::set<std::string> seen;
  for (const std::string& line : host.process().StdoutLines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, format)) << line;
    // The time is left out because it varies from run to run; level and text remain, as in "8
    // [2]号线程开始运行".
    seen.insert(m[2].str() + " " + m[3].str());
  }
  for (int n = 1; n <= 6; ++n) {
    const std::string tag = "[" + std::to_string(n) + "]号线程";
    EXPECT_EQ(seen.count("8 " + tag + "开始运行"), 1u) << n;
    EXPECT_EQ(seen.count("8 " + tag + "已退出..."), 1u) << n;
  }
  EXPECT_EQ(seen.count("6 [1]号线程报告一个错误"), 1u);
  // Six starts, six exits and one error make 13, so any further distinct line on standard output
  // fails here.
  EXPECT_EQ(seen.size(), 13u);
}

class XferhostStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(XferhostStopSignal, StopsTheThreadsAndExitsZero) {
  Host host({});
  int started = 0;
  // The counter rises only on a start line, and the sixth ends the wait. A signal sent earlier
  // could stop the task before all six had logged their start.
  ASSERT_TRUE(host.process().WaitForLine(
      [&](const std::string& line) {
        return line.find("号线程开始运行") != std::string::npos && ++started == 6;
      },
      kExitTimeout))
      << host.process().Stderr();
  host.process().Signal(GetParam());
  ASSERT_EQ(host.Exit(), 0) << host.process().Stderr();
  const TaskReport report = host.Report();
  EXPECT_EQ(report.StartingWith("stop").size(), 1u);
  EXPECT_EQ(report.Numbers("return"), kAllThreads);
}

INSTANTIATE_TEST_SUITE_P(Signals, XferhostStopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

TEST(Xferhost, LibraryThatDoesNotExistExitsNonZeroWithTheReason) {
  // Uses HostProcess directly because Host would add the fake library's own --library.
  HostProcess host(HostProcess::XferhostPath(),
                   {"--offscreen", "--library", "/nonexistent/libtask.so"});
  const auto code = host.WaitForExit(kExitTimeout);
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  EXPECT_NE(host.Stderr().find("cannot load the task library /nonexistent/libtask.so"),
            std::string::npos)
      << host.Stderr();
}

TEST(Xferhost, FailedInitialisationExitsNonZeroWithoutRunningTheTask) {
  Host host({}, {"KESTREL_FAKE_TASK_INIT=throw"});
  EXPECT_EQ(host.Exit(), 1);
  EXPECT_NE(host.process().Stderr().find("InitKESTRELTask raised: 假任务初始化失败"),
            std::string::npos)
      << host.process().Stderr();
  // The library throws after its init line is written, so the report is not empty; the lack of run
  // lines shows that no thread entered the task.
  EXPECT_TRUE(host.Report().StartingWith("run=").empty());
}

TEST(Xferhost, ScreenshotShowsTheWindowWithTheMonitor) {
  TempDir dir;
  const std::string png = dir.File("host.png");
  // The picture is due at 0.3 s and the stop at 1 s, which leaves time to take it while the window
  // is still up.
  Host host({"--screenshot", png, "--screenshot-after", "0.3", "--run-for", "1"});
  ASSERT_EQ(host.Exit(), 0) << host.process().Stderr();
  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 300);
}

}  // namespace
}  // namespace kestrel::test
