#include "support/e2e/Chain.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "DbCommands.h"
#include "platform/Clock.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a chain puts into its work directory; nothing else there is touched.
const char* const kChainEntries[] = {"kestrel.db", "connection", "host",    "request",
                                     "answer",     "target",     "ar.port", "arserver.log",
                                     "norv.log",   "host.log"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Output(const HostProcess* process) {
  if (process == nullptr) return "";
  std::string text = process->Stdout();
  const std::string err = process->Stderr();
  if (!err.empty()) text += "--- standard error ---\n" + err;
  return text;
}

}  // namespace

std::string WinePath(const std::string& path) {
  std::string windows = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

TChain::TChain(ChainSettings settings) : settings_(std::move(settings)) {
  if (settings_.work_dir.empty()) throw std::runtime_error("the chain needs a work directory");
  settings_.work_dir = fs::absolute(settings_.work_dir).lexically_normal().string();
  PrepareWorkDir();
  InstallHost();
  PrepareDatabase();
}

TChain::~TChain() {
  // Reverse order of starting: the host first, so that it does not see its
  // server go away needlessly.
  host_.reset();
  norv_.reset();
  arserver_.reset();
}

void TChain::PrepareWorkDir() {
  fs::create_directories(settings_.work_dir);
  for (const char* entry : kChainEntries) fs::remove_all(Path(entry));
  for (const char* dir : {"host", "request", "answer", "target"}) fs::create_directories(Path(dir));
}

// A copy of its own, so the task's logs and the messaging ini land in the
// work directory (the host keeps them beside its executable).
void TChain::InstallHost() {
  const char* const messaging = OnWine() ? "Q7SDK.dll" : "libQ7SDK.so";
  if (OnWine()) {
    // What ships is kestrel.dll alone; Q7SDK.dll is the messaging stand-in.
    for (const char* file : {"kestrel-xferhost.exe", "kestrel.dll"}) {
      fs::copy_file(*settings_.windows_build_dir + "/bin/" + file,
                    Path(std::string("host/") + file));
    }
  } else {
    for (const char* file : {"kestrel-xferhost", "libkestrel.so", "libkestrel_platform.so"}) {
      fs::copy_file(HostProcess::BinPath(file), Path(std::string("host/") + file));
    }
  }
  const std::string library = settings_.messaging_library.value_or(
      OnWine() ? *settings_.windows_build_dir + "/bin/Q7SDK.dll" : HostProcess::BinPath(messaging));
  if (!library.empty()) fs::copy_file(library, Path(std::string("host/") + messaging));
}

std::string TChain::TaskPath(const std::string& name) const {
  return OnWine() ? WinePath(Path(name)) : Path(name);
}

void TChain::PrepareDatabase() {
  connection_string_ =
      settings_.connection_string.value_or("Driver=SQLite3;Database=" + Path("kestrel.db"));
  WriteFile(ConnectionStringFile(), connection_string_ + "\n");
  tools::InitDemoDatabase(connection_string_);
  const std::pair<const char*, std::string> dirs[] = {
      {"RequestFileDire", TaskPath("request")},
      {"ResponseFileDire", TaskPath("answer")},
      {"BDFileDire", TaskPath("target")},
  };
  for (const auto& [key, value] : dirs) tools::SetSetting(connection_string_, 1, key, value);
  for (const auto& [key, value] : settings_.task_settings) {
    tools::SetSetting(connection_string_, 1, key, value);
  }
}

std::vector<std::string> TChain::SanitizerEnvironment() const {
  std::vector<std::string> env;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' dlopen loses the caller's run path.
  env.push_back("LD_LIBRARY_PATH=" + Path("host"));
#endif
#if defined(__SANITIZE_ADDRESS__)
  // The host unloads the task library at exit, and with it caches of the ODBC
  // driver manager that the leak checker would report; the task's own
  // releases are checked in process by the task tests.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return env;
}

void TChain::StartArServer(std::optional<int> port, std::optional<std::string> scenario,
                           const std::vector<std::string>& more_args) {
  if (arserver_) {
    earlier_arserver_output_ += Output(arserver_.get()) + "--- restarted ---\n";
    arserver_.reset();
  }
  const std::string port_file = Path("ar.port");
  fs::remove(port_file);
  std::vector<std::string> args{scenario.value_or(settings_.scenario), "--port",
                                std::to_string(port.value_or(0)), "--port-file", port_file};
  args.insert(args.end(), settings_.arserver_args.begin(), settings_.arserver_args.end());
  args.insert(args.end(), more_args.begin(), more_args.end());
  arserver_ = std::make_unique<HostProcess>(HostProcess::BinPath("kestrel-arserver"), args);
  const auto deadline = std::chrono::steady_clock::now() + settings_.start_timeout;
  while (!fs::exists(port_file)) {
    if (arserver_->WaitForExit(10ms) || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("kestrel-arserver did not start listening:\n" +
                               Output(arserver_.get()));
    }
  }
  port_ = std::stoi(ReadFile(port_file));
  tools::SetSetting(connection_string_, 1, "ARPort", std::to_string(port_));
}

void TChain::StartNorv(const std::vector<std::string>& more_args) {
  std::vector<std::string> args{"--accounts", settings_.accounts, "--connection-string-file",
                                ConnectionStringFile()};
  if (OnWine()) {  // the settings hold the directories as the task sees them
    args.insert(args.end(), {"--request-dir", Path("request"), "--answer-dir", Path("answer"),
                             "--target-dir", Path("target")});
  }
  args.insert(args.end(), settings_.norv_args.begin(), settings_.norv_args.end());
  args.insert(args.end(), more_args.begin(), more_args.end());
  norv_ = std::make_unique<HostProcess>(HostProcess::BinPath("kestrel-norv"), args,
                                        SanitizerEnvironment());
  if (!norv_->WaitForLineContaining("norv: ready", settings_.start_timeout)) {
    throw std::runtime_error("kestrel-norv did not start:\n" + Output(norv_.get()));
  }
}

void TChain::StartHost() {
  std::string connection_file = ConnectionStringFile();
  if (settings_.host_connection_string) {
    connection_file = Path("host/connection");
    WriteFile(connection_file, *settings_.host_connection_string + "\n");
  }
  std::vector<std::string> screenshot;
  if (settings_.host_screenshot) {
    screenshot = {"--screenshot",
                  OnWine() ? WinePath(*settings_.host_screenshot) : *settings_.host_screenshot,
                  "--screenshot-after", std::to_string(settings_.host_screenshot_after)};
  }
  if (OnWine()) {
    std::vector<std::string> args{*settings_.windows_build_dir,
                                  TaskPath("host/kestrel-xferhost.exe"),
                                  "--headless",
                                  "--task-no",
                                  "1",
                                  "--connection-string-file",
                                  WinePath(connection_file)};
    args.insert(args.end(), screenshot.begin(), screenshot.end());
    args.insert(args.end(), settings_.host_args.begin(), settings_.host_args.end());
    host_ = std::make_unique<HostProcess>(settings_.wine_run, args);
    return;
  }
  std::vector<std::string> args{"--offscreen", "--task-no", "1", "--connection-string-file",
                                connection_file};
  args.insert(args.end(), screenshot.begin(), screenshot.end());
  args.insert(args.end(), settings_.host_args.begin(), settings_.host_args.end());
  host_ =
      std::make_unique<HostProcess>(Path("host/kestrel-xferhost"), args, SanitizerEnvironment());
}

std::optional<int> TChain::WaitForArServer(std::chrono::milliseconds timeout) {
  return arserver_->WaitForExit(timeout);
}

std::optional<int> TChain::StopHost(std::chrono::milliseconds timeout) {
  if (!host_) return std::nullopt;
  if (!OnWine()) {
    host_->Signal(SIGTERM);
    return host_->WaitForExit(timeout);
  }
  // Wine ends a process on SIGTERM at once; SIGINT reaches the host as
  // Ctrl+C, but not always the first one, so it is repeated (a second stop
  // message does no harm).
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    host_->Signal(SIGINT);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (const auto code = host_->WaitForExit(std::min<std::chrono::milliseconds>(left, 5s))) {
      return code;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<int> TChain::StopNorv(std::chrono::milliseconds timeout) {
  if (!norv_) return std::nullopt;
  norv_->Signal(SIGTERM);
  return norv_->WaitForExit(timeout);
}

std::optional<int> TChain::KillArServer() {
  arserver_->Signal(SIGKILL);
  return arserver_->WaitForExit(10s);
}

void TChain::SaveOutputs() const {
  WriteFile(Path("arserver.log"), earlier_arserver_output_ + Output(arserver_.get()));
  WriteFile(Path("norv.log"), Output(norv_.get()));
  WriteFile(Path("host.log"), Output(host_.get()));
}

std::string TChain::TaskLog(const std::string& category) const {
  return ReadFile(TaskLogDir() + "/KESTREL_" + category + "_" +
                  platform::FormatDate(platform::LocalNow()) + ".log");
}

std::string TChain::RequestFile() const {
  return Path("request/RZRQ_CX" + std::to_string(kBusinessDate) + ".dbf");
}
std::string TChain::AnswerFile() const {
  return Path("answer/RZRQ_YD" + std::to_string(kBusinessDate) + ".dbf");
}
std::string TChain::TargetFile() const {
  return Path("target/RZRQ_BD" + std::to_string(kBusinessDate) + ".dbf");
}

}  // namespace kestrel::test
