/*
 * Breaks one start-up condition at a time and checks that the host gives up with the right
 * message. A case from the table edits a private copy of the chain's settings, and the runner
 * builds a chain from the result, starts the AR server if the case needs it and then the host. It
 * waits for the host to exit before it looks at the output. The Windows bin directory, empty for
 * the Linux build, selects the library files and path style.
 */
#include "support/e2e/StartFailures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "DbCommands.h"

namespace kestrel::test {
namespace {

using namespace std::chrono_literals;
constexpr auto kExitTimeout = 180s;  // Wine starts slowly on a loaded machine

// A directory as the task sees it.
std::string TaskPath(const std::string& path, const std::string& windows_bin) {
  // The Windows task opens the path itself and needs it in Wine's form.
  return windows_bin.empty() ? path : WinePath(path);
}

}  // namespace

const std::vector<StartFailureCase>& StartFailureCases() {
  static const std::vector<StartFailureCase> cases = {
      {"MessagingLibraryMissing",
       [](ChainSettings& s, const TempDir&, const std::string&) { s.messaging_library = ""; },
       "Q7SDK.dll"},
      {"MessagingFactoryMissing",
       [](ChainSettings& s, const TempDir&, const std::string& windows_bin) {
         // Both builds keep this variant in a directory beside bin. The library file is there, so
         // the expected failure names the factory function and not the file.
         s.messaging_library =
             windows_bin.empty()
                 ? HostProcess::BinPath("../q7sdk-without-new-connection/libQ7SDK.so")
                 : windows_bin + "/../q7sdk-without-new-connection/Q7SDK.dll";
       },
       "NewConnection"},
      {"DatabaseUnreachable",
       [](ChainSettings& s, const TempDir&, const std::string&) {
         // Nothing listens on port 1 of the loopback address.
         s.host_connection_string =
             "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=kestrel;Uid=kestrel;"
             "Pwd=x";
       },
       "127.0.0.1"},
      {"NoSettingsRow",
       [](ChainSettings& s, const TempDir& dir, const std::string&) {
         // A database made for the task without a single setting.
         // (Under Wine the Linux driver opens the file: its path stays a Linux one.)
         s.host_connection_string = "Driver=SQLite3;Database=" + dir.File("empty.db");
         // Made before the host starts, so that the connection works and the failure comes from
         // the absent settings.
         tools::InitDatabase(*s.host_connection_string, tools::TaskSetup{}, "");
       },
       "未配置密码加密密钥"},
      {"BadArAddress",
       [](ChainSettings& s, const TempDir&, const std::string&) {
         s.task_settings.push_back({"ARPort", "0"});
       },
       "请配置AR连接参数！"},
      {"TooFewThreads",
       [](ChainSettings& s, const TempDir&, const std::string&) {
         // The expected text says that 3 threads are needed, so 2 is the largest count that still
         // fails.
         s.host_args.insert(s.host_args.end(), {"--threads", "2"});
       },
       "当前需要的线程数:(3)大于总线程数:(2)"},
      {"RequestFolderCannotBeMade",
       [](ChainSettings& s, const TempDir& dir, const std::string& windows_bin) {
         // A folder beneath a plain file.
         std::ofstream(dir.File("plain-file")) << "x";
         // The temporary stream closes at the end of this statement, so the file exists before the
         // host runs. The final true in this case starts an AR server, as the login has to succeed
         // before the folder matters.
         s.task_settings.push_back(
             {"RequestFileDire", TaskPath(dir.File("plain-file"), windows_bin) +
                                     (windows_bin.empty() ? "/request" : "\\request")});
       },
       "plain-file", true},
  };
  return cases;
}

// gtest finds this through the argument's namespace, so it has to stay in the one that declares
// StartFailureCase.
void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.name; }

void ExpectStartFailure(ChainSettings settings, const TempDir& dir, const StartFailureCase& c) {
  SCOPED_TRACE(c.name);
  c.apply(settings, dir,
          settings.windows_build_dir ? *settings.windows_build_dir + "/bin" : std::string());
  TChain chain(std::move(settings));
  if (c.needs_ar_server) chain.StartArServer();
  chain.StartHost();
  const auto code = chain.Host().WaitForExit(kExitTimeout);
  // Saved before the first check, because a failed ASSERT returns from the function and the logs
  // are needed then most.
  chain.SaveOutputs();
  const std::string out = chain.Host().Stdout();
  const std::string outputs = "see " + chain.WorkDir() + "\n" + out + chain.Host().Stderr();
  ASSERT_TRUE(code) << "the host did not end by itself\n" << outputs;
  EXPECT_EQ(*code, 1) << outputs;
  // The search includes the level, so the same text logged at another level does not count. The
  // cause must then stand on this very line, not just somewhere in the output.
  const std::size_t line = out.find(" 6 初始化失败:");
  ASSERT_NE(line, std::string::npos) << outputs;
  const std::string text = out.substr(line, out.find('\n', line) - line);
  std::cout << c.name << ":" << text << "\n";
  EXPECT_NE(text.find(c.cause), std::string::npos) << text;
  EXPECT_EQ(out.find("开始运行"), std::string::npos) << "a role ran\n" << outputs;
}

}  // namespace kestrel::test
