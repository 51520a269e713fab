// libkestrel.so as the host sees it: what it exports, and a whole run under
// the real kestrel-xferhost against an SQLite database made with kestrel-db
// and an in-process AR server.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/host/HostProcess.h"
#include "support/messaging/TestArServer.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kRunTimeout = 60s;  // generous for the sanitizer builds

// The names of the global symbols the library defines in its dynamic table.
std::set<std::string> ExportedSymbols(const std::string& library) {
  const CommandResult nm = RunCommand("nm -D --defined-only '" + library + "'");
  EXPECT_EQ(nm.exit_code, 0) << nm.output;
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  for (std::string text; std::getline(lines, text);) {
    std::istringstream line(text);
    std::string address, type, name;
    if (!(line >> address >> type >> name)) continue;
    // Lower-case types are local; only upper-case ones are visible to the host.
    if (std::isupper(static_cast<unsigned char>(type[0]))) names.insert(name);
  }
  return names;
}

TEST(TaskLibrary, ExportsExactlyTheTwoEntryPoints) {
  EXPECT_EQ(ExportedSymbols(HostProcess::BinPath("libkestrel.so")),
            (std::set<std::string>{"InitKESTRELTask", "RunKESTRELTask"}));
}

int RunTool(const std::vector<std::string>& arguments) {
  HostProcess tool(HostProcess::BinPath("kestrel-db"), arguments);
  const auto code = tool.WaitForExit(kRunTimeout);
  EXPECT_TRUE(code) << "kestrel-db did not end";
  EXPECT_EQ(code.value_or(-1), 0) << tool.Stderr();
  return code.value_or(-1);
}

// The host and the libraries in a directory of their own, so that the log
// files and the messaging ini land there.
std::string InstallHost(const TempDir& dir) {
  for (const char* file :
       {"kestrel-xferhost", "libkestrel.so", "libQ7SDK.so", "libkestrel_platform.so"}) {
    std::filesystem::copy_file(HostProcess::BinPath(file), dir.File(file));
  }
  return dir.File("kestrel-xferhost");
}

TEST(TaskLibrary, RunsUnderTheHostUntilRunForStopsIt) {
  TempDir dir;
  TestArServer ar;
  const std::string connection_file = dir.File("connection");
  std::ofstream(connection_file) << "Driver=SQLite3;Database=" << dir.File("kestrel.db") << "\n";
  const std::vector<std::string> db = {"--connection-string-file", connection_file};
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), db.begin(), db.end());
    return RunTool(args);
  };
  ASSERT_EQ(tool({"init", "--seed"}), 0);
  ASSERT_EQ(tool({"settings", "set", "1", "ARPort", std::to_string(ar.port())}), 0);
  for (const char* key : {"RequestFileDire", "ResponseFileDire", "BDFileDire"}) {
    ASSERT_EQ(tool({"settings", "set", "1", key, dir.File(key)}), 0);
  }

  std::vector<std::string> environment;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' dlopen loses the caller's run path, so the host's own
  // directory goes on the library path.
  environment.push_back("LD_LIBRARY_PATH=" + dir.path());
#endif
#if defined(__SANITIZE_ADDRESS__)
  // The host unloads the task library at exit, and with it the ODBC driver
  // manager's caches and the Tuxedo binding's process-wide record, which the
  // leak checker then reports. The controller's own releases are checked in
  // process (task_tests).
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  HostProcess host(InstallHost(dir),
                   {"--offscreen", "--task-no", "1", "--run-for", "3", "--connection-string-file",
                    connection_file},
                   environment);
  EXPECT_TRUE(host.WaitForLineContaining("初始化完毕", kRunTimeout))
      << host.Stdout() << host.Stderr();
  EXPECT_TRUE(ar.WaitForClient());
  const auto code = host.WaitForExit(kRunTimeout);
  ASSERT_TRUE(code) << "the host did not exit";
  EXPECT_EQ(*code, 0) << host.Stderr();

  const std::string out = host.Stdout();
  for (const char* line : {"[2]号应答发送线程开始运行", "[6]号标的数据解析线程已退出...",
                           "开始释放内存数据...", "线程[1]号请求发送线程结束!"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // Without a batch-order client the readers report the missing reply files;
  // no role ends with an error and start-up does not fail.
  EXPECT_EQ(out.find("异常停止运行"), std::string::npos) << out;
  EXPECT_EQ(out.find("初始化失败"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir.File("RequestFileDire/RZRQ_CX20261222.dbf")));
  // The run's log begins with the version the build was made as.
  std::string first_line;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("Logs/KESTRELLog_1"))) {
    if (entry.path().filename().string().rfind("KESTREL_COM_", 0) != 0) continue;
    std::ifstream in(entry.path());
    std::getline(in, first_line);
  }
  EXPECT_NE(first_line.find("]: Kestrel " KESTREL_VERSION "\r"), std::string::npos) << first_line;
}

}  // namespace
}  // namespace kestrel::test
