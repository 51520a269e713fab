// kestrel-xferhost.exe under Wine against the fake kestrel.dll of the
// Windows build: a Linux program, run by the win32 suite, which names that
// build in KESTREL_WIN32_BUILD_DIR and starts its wineserver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/Gbk.h"
#include "support/TempDir.h"
#include "support/e2e/Chain.h"
#include "support/host/HostProcess.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
constexpr auto kExitTimeout = 120s;  // Wine starts slowly on a loaded machine

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run this from the win32 suite");
  }
  return value;
}

// The host and the fake library in a directory of their own, run under Wine.
class WineHost {
 public:
  WineHost() {
    const std::string bin = Environment("KESTREL_WIN32_BUILD_DIR") + "/bin/";
    fs::copy_file(bin + "kestrel-xferhost.exe", dir_.File("kestrel-xferhost.exe"));
    fs::copy_file(bin + "fake-kestrel.dll", dir_.File("kestrel.dll"));
  }

  HostProcess& Start(std::vector<std::string> options, const std::string& mode = "") {
    std::vector<std::string> args{Environment("KESTREL_WIN32_BUILD_DIR"),
                                  WinePath(dir_.File("kestrel-xferhost.exe")), "--headless"};
    args.insert(args.end(), options.begin(), options.end());
    host_ = std::make_unique<HostProcess>(
        Environment("KESTREL_SOURCE_DIR") + "/tests/support/wine/wine-run", args,
        std::vector<std::string>{"KESTREL_FAKE_TASK_REPORT=" + WinePath(dir_.File("report")),
                                 "KESTREL_FAKE_TASK_MODE=" + mode});
    return *host_;
  }

  // The fake library's report, a line a fact.
  std::vector<std::string> Report() const {
    std::ifstream in(dir_.File("report"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
  std::unique_ptr<HostProcess> host_;
};

TEST(WineHost, InitialisesOnTheWindowThreadAnswersTheTaskAndRunsSixThreadsUntilRunFor) {
  WineHost host;
  HostProcess& process = host.Start({"--task-id", "7", "--task-no", "42", "--threads", "9",
                                     "--connection-string", "Driver=X;Pwd=秘密", "--run-for", "2"});
  ASSERT_EQ(process.WaitForExit(kExitTimeout), 0) << process.Stderr();
  const std::vector<std::string> report = host.Report();
  const std::string gbk = platform::Utf8ToGbk("Driver=X;Pwd=秘密");
  for (const std::string& fact :
       {std::string("task_id=7 task_no=42 host_app=1"), std::string("application_window=1"),
        std::string("main_form_is_host_window=1"), std::string("threads=9"), "shared=" + gbk,
        "message=" + gbk, std::string("stop")}) {
    EXPECT_THAT(report, Contains(fact));
  }
  // Six threads of their own, none of them the window thread, each ended by the stop.
  std::set<std::string> threads;
  std::string init_thread;
  int ended = 0;
  for (const std::string& line : report) {
    if (line.rfind("init_thread=", 0) == 0) init_thread = line.substr(12);
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(run=[1-6] thread=(\d+))"))) threads.insert(m[1]);
    if (line.rfind("ended=", 0) == 0) ++ended;
  }
  EXPECT_EQ(threads.size(), 6u);
  EXPECT_EQ(threads.count(init_thread), 0u);
  EXPECT_EQ(ended, 6);
  EXPECT_TRUE(std::regex_search(process.Stdout(),
                                std::regex(R"((^|\n)\d\d:\d\d:\d\d\.\d{3} 8 初始化完毕\n)")))
      << process.Stdout();
  EXPECT_THAT(process.Stderr(), HasSubstr("sending the stop message (--run-for)"));
}

TEST(WineHost, WithoutSharedMemoryTheMainHandleIsZeroAndTheMessageGivesTheString) {
  WineHost host;
  HostProcess& process =
      host.Start({"--no-shared-memory", "--connection-string", "Driver=Y", "--run-for", "1"});
  ASSERT_EQ(process.WaitForExit(kExitTimeout), 0) << process.Stderr();
  EXPECT_THAT(host.Report(), Contains("main_handle=0"));
  EXPECT_THAT(host.Report(), Contains("message=Driver=Y"));
}

// The menu's "Configure" asks the task for its dialog as the real host does:
// 0x4CF, first stage (wParam 0, not 8), the main form as the dialog's owner,
// sent on the window thread.
TEST(WineHost, TheConfigureMenuSendsTheFirstStageOfTheConfigurationRequest) {
  WineHost host;
  HostProcess& process = host.Start({"--run-for", "3"}, "configure");
  ASSERT_EQ(process.WaitForExit(kExitTimeout), 0) << process.Stderr();
  EXPECT_THAT(host.Report(), Contains("configure wparam=0 owner_is_main_form=1 on_init_thread=1"));
}

TEST(WineHost, CtrlCStopsTheTask) {
  WineHost host;
  HostProcess& process = host.Start({});
  ASSERT_TRUE(process.WaitForLineContaining("初始化完毕", kExitTimeout)) << process.Stderr();
  // Wine passes SIGINT on as Ctrl+C, though not always the first one.
  std::optional<int> code;
  for (int attempt = 0; attempt < 10 && !code; ++attempt) {
    process.Signal(SIGINT);
    code = process.WaitForExit(5s);
  }
  EXPECT_EQ(code, 0) << process.Stderr();
  EXPECT_THAT(host.Report(), Contains("stop"));
}

TEST(WineHost, ExitCodesAreTheLinuxHosts) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* mode;
    int code;
    const char* message;
  } cases[] = {
      {"a start-up that fails", {}, "start-fails", 1, ""},
      {"an initialisation that fails", {}, "init-fails", 1, "InitKESTRELTask returned 0"},
      {"a library that is not there", {"--library", "missing.dll"}, "", 1, "missing.dll"},
      {"a bad option", {"--threads", "many"}, "", 2, "--threads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WineHost host;
    HostProcess& process = host.Start(c.options, c.mode);
    EXPECT_EQ(process.WaitForExit(kExitTimeout), c.code) << process.Stderr();
    EXPECT_THAT(process.Stderr() + process.Stdout(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace kestrel::test
