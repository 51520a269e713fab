/*
 * Runs a set of cooperating programs over one work directory and one database. The constructor
 * clears the directory, copies the host and its libraries into it and seeds the database; nothing
 * is started yet. The start methods then launch each program with arguments built from the
 * settings, and the link between them is the database: an AR server's port is known only once it
 * listens, and is then stored as the task's ARPort. The AR servers and the host therefore belong
 * in that order. Task 1 has its own process members, later tasks sit in a vector at index task -
 * 2.
 */
#include "support/e2e/Chain.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "DbCommands.h"
#include "config/TranConfig.h"
#include "platform/Clock.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a chain puts into its work directory; nothing else there is touched.
const char* const kChainEntries[] = {"kestrel.db", "connection", "host",    "request",
                                     "answer",     "target",     "ar.port", "arserver.log",
                                     "norv.log",   "host.log"};

// A file that cannot be opened yields "", not an error; TaskLog relies on this for a log that does
// not exist.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the old content. A failed open ends in the throw as well, because the stream stays in
// its failed state through the insertion.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Null gives "", so SaveOutputs may run before every program was started. Standard error follows
// standard output as one block; the order in which the two were written is not kept.
std::string Output(const HostProcess* process) {
  if (process == nullptr) return "";
  std::string text = process->Stdout();
  const std::string err = process->Stderr();
  if (!err.empty()) text += "--- standard error ---\n" + err;
  return text;
}

}  // namespace

// Wine maps drive Z: to the root of the Linux file system, so an absolute path only needs the
// drive and turned slashes: "/tmp/a/../b" becomes "Z:\tmp\b". A relative path is resolved against
// the current directory first.
std::string WinePath(const std::string& path) {
  std::string windows = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

TChain::TChain(ChainSettings settings) : settings_(std::move(settings)) {
  if (settings_.work_dir.empty()) throw std::runtime_error("the chain needs a work directory");
  // Fixed as an absolute path once, so that a later change of the current directory cannot move
  // what Path() returns.
  settings_.work_dir = fs::absolute(settings_.work_dir).lexically_normal().string();
  // The order matters: PrepareWorkDir removes the previous run's files and creates host/, which
  // InstallHost copies into, and it must not run after PrepareDatabase, whose kestrel.db and
  // connection file it would delete.
  PrepareWorkDir();
  InstallHost();
  PrepareDatabase();
}

TChain::~TChain() {
  // Reverse order of starting: the host first, so that it does not see its
  // server go away needlessly.
  host_.reset();
  // Within each entry the norv goes before its arserver, since members are destroyed in reverse
  // order of declaration.
  other_tasks_.clear();
  norv_.reset();
  arserver_.reset();
}

void TChain::PrepareWorkDir() {
  fs::create_directories(settings_.work_dir);
  for (const char* entry : kChainEntries) fs::remove_all(Path(entry));
  for (const char* dir : {"host", "request", "answer", "target"}) fs::create_directories(Path(dir));
  // A later task's folder is removed whole, which also takes its port file and saved logs. With
  // one task the loop does nothing.
  for (int task = 2; task <= settings_.tasks; ++task) {
    const std::string name = "task" + std::to_string(task);
    fs::remove_all(Path(name));
    for (const char* kind : {"request", "answer", "target"}) {
      fs::create_directories(ExchangeDir(task, kind));
    }
  }
}

// Task 1 uses the top of the work directory, the others a folder of their own: with /w as work
// directory, "request" is /w/request for task 1 and /w/task3/request for task 3.
std::string TChain::ExchangeDir(int task, const std::string& kind) const {
  return task == 1 ? Path(kind) : Path("task" + std::to_string(task) + "/" + kind);
}

// A copy of its own, so the task's logs and the messaging ini land in the
// work directory (the host keeps them beside its executable).
void TChain::InstallHost() {
  const char* const messaging = OnWine() ? "Q7SDK.dll" : "libQ7SDK.so";
  if (OnWine()) {
    // What ships is kestrel.dll alone; Q7SDK.dll is the messaging stand-in.
    for (const char* file : {"kestrel-xferhost.exe", "kestrel.dll"}) {
      // copy_file without options fails when the target exists, so host/ has to be empty here.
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
  // Written after the seed and the folders, so a caller's value for the same key is the later
  // write.
  for (const auto& [key, value] : settings_.task_settings) {
    tools::SetSetting(connection_string_, 1, key, value);
  }
  for (int task = 2; task <= settings_.tasks; ++task) {
    tools::TaskSetup setup;
    setup.task_no = task;
    setup.request_dir = TaskPath("task" + std::to_string(task) + "/request");
    setup.response_dir = TaskPath("task" + std::to_string(task) + "/answer");
    setup.target_dir = TaskPath("task" + std::to_string(task) + "/target");
    tools::AddTask(connection_string_, setup);
    // Read back from task 1 after the caller's task_settings were stored, so an override of one of
    // these keys reaches the other tasks too; other task_settings stay with task 1. Task 1 must
    // hold all three keys.
    for (const char* key : {"PasswordScrambleKey", "PasswordFallbackKey", "ARIP"}) {
      tools::SetSetting(connection_string_, task, key,
                        *TTranConfig(connection_string_, 1).FindString("KESTREL", key));
    }
  }
}

// Empty in a build without sanitizers. The simulator of batch orders and the Linux host get these
// variables; the host under Wine does not.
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
    // The output has to be taken before the reset destroys the process object. Dropping the old
    // server before the new one starts also lets a test ask for the same port again.
    earlier_arserver_output_ += Output(arserver_.get()) + "--- restarted ---\n";
    arserver_.reset();
  }
  std::vector<std::string> args{scenario.value_or(settings_.scenario), "--port",
                                std::to_string(port.value_or(0))};
  args.insert(args.end(), more_args.begin(), more_args.end());
  arserver_ = NewArServer(Path("ar.port"), args, port_);
  tools::SetSetting(connection_string_, 1, "ARPort", std::to_string(port_));
}

std::unique_ptr<HostProcess> TChain::NewArServer(const std::string& port_file,
                                                 const std::vector<std::string>& args,
                                                 int& port) const {
  // The loop below takes the file's existence as the sign that the server listens, so one left by
  // an earlier server would end the wait at once with the old port.
  fs::remove(port_file);
  std::vector<std::string> all = args;
  // Goes in behind the first element, so `args` must begin with the scenario. A plain start gives:
  // scenario, --port-file, its path, --port, 0, the caller's further arguments, then
  // arserver_args.
  all.insert(all.begin() + 1, {"--port-file", port_file});
  all.insert(all.end(), settings_.arserver_args.begin(), settings_.arserver_args.end());
  auto arserver = std::make_unique<HostProcess>(HostProcess::BinPath("kestrel-arserver"), all);
  const auto deadline = std::chrono::steady_clock::now() + settings_.start_timeout;
  while (!fs::exists(port_file)) {
    // WaitForExit doubles as the 10 ms pause between looks; a server that ends before writing its
    // port fails at once instead of using up start_timeout.
    if (arserver->WaitForExit(10ms) || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("kestrel-arserver did not start listening:\n" +
                               Output(arserver.get()));
    }
  }
  port = std::stoi(ReadFile(port_file));
  return arserver;
}

// The assignment happens only when NewNorv has returned, so a simulator from an earlier call lives
// until the new one is ready, and stays if the new one throws.
void TChain::StartNorv(const std::vector<std::string>& more_args) { norv_ = NewNorv(1, more_args); }

std::unique_ptr<HostProcess> TChain::NewNorv(int task,
                                             const std::vector<std::string>& more_args) const {
  std::vector<std::string> args{
      "--accounts",           settings_.accounts, "--connection-string-file",
      ConnectionStringFile(), "--task-no",        std::to_string(task)};
  if (OnWine()) {  // the settings hold the directories as the task sees them
    args.insert(args.end(),
                {"--request-dir", ExchangeDir(task, "request"), "--answer-dir",
                 ExchangeDir(task, "answer"), "--target-dir", ExchangeDir(task, "target")});
  }
  args.insert(args.end(), settings_.norv_args.begin(), settings_.norv_args.end());
  args.insert(args.end(), more_args.begin(), more_args.end());
  auto norv = std::make_unique<HostProcess>(HostProcess::BinPath("kestrel-norv"), args,
                                            SanitizerEnvironment());
  if (!norv->WaitForLineContaining("norv: ready", settings_.start_timeout)) {
    throw std::runtime_error("kestrel-norv did not start:\n" + Output(norv.get()));
  }
  return norv;
}

void TChain::StartOtherTasks(const std::vector<std::string>& scenarios) {
  for (int task = 2; task <= settings_.tasks; ++task) {
    OtherTask other;
    int port = 0;
    // Task 2 takes scenarios[0]. With three tasks and one scenario given, task 3 falls back to the
    // settings' scenario.
    const std::size_t at = static_cast<std::size_t>(task - 2);
    const std::string& scenario = at < scenarios.size() ? scenarios[at] : settings_.scenario;
    other.arserver = NewArServer(Path("task" + std::to_string(task) + "/ar.port"),
                                 {scenario, "--port", "0"}, port);
    tools::SetSetting(connection_string_, task, "ARPort", std::to_string(port));
    other.norv = NewNorv(task, {});
    // Added in task order and only when both programs are up; ArServer(task), Norv(task) and
    // SaveOutputs rely on index task - 2. Call this once per chain, as a second call would append
    // behind the first entries.
    other_tasks_.push_back(std::move(other));
  }
}

void TChain::StartHost() {
  std::string connection_file = ConnectionStringFile();
  // Only the host reads this second file; the simulators and the settings calls keep using the
  // chain's own connection string.
  if (settings_.host_connection_string) {
    connection_file = Path("host/connection");
    WriteFile(connection_file, *settings_.host_connection_string + "\n");
  }
  std::vector<std::string> screenshot;
  if (settings_.host_screenshot) {
    screenshot = {"--screenshot",
                  OnWine() ? WinePath(*settings_.host_screenshot) : *settings_.host_screenshot};
    if (settings_.host_screenshot_at_stop) {
      screenshot.push_back("--screenshot-at-stop");
    } else {
      screenshot.insert(screenshot.end(),
                        {"--screenshot-after", std::to_string(settings_.host_screenshot_after)});
    }
  }
  // A single task is passed as --task-no 1, several as --task 1 --task 2 and so on.
  std::vector<std::string> tasks = {"--task-no", "1"};
  if (settings_.tasks > 1) {
    tasks.clear();
    for (int task = 1; task <= settings_.tasks; ++task) {
      tasks.insert(tasks.end(), {"--task", std::to_string(task)});
    }
  }
  if (OnWine()) {
    // The program started is the wine-run script, with the build directory and then the Windows
    // executable as its first arguments. Paths meant for the host are given in Wine's form.
    std::vector<std::string> args{*settings_.windows_build_dir,
                                  TaskPath("host/kestrel-xferhost.exe"), "--headless",
                                  "--connection-string-file", WinePath(connection_file)};
    args.insert(args.end(), tasks.begin(), tasks.end());
    args.insert(args.end(), screenshot.begin(), screenshot.end());
    args.insert(args.end(), settings_.host_args.begin(), settings_.host_args.end());
    host_ = std::make_unique<HostProcess>(settings_.wine_run, args, settings_.host_environment);
    return;
  }
  std::vector<std::string> args{"--offscreen", "--connection-string-file", connection_file};
  args.insert(args.end(), tasks.begin(), tasks.end());
  args.insert(args.end(), screenshot.begin(), screenshot.end());
  args.insert(args.end(), settings_.host_args.begin(), settings_.host_args.end());
  std::vector<std::string> environment = SanitizerEnvironment();
  environment.insert(environment.end(), settings_.host_environment.begin(),
                     settings_.host_environment.end());
  host_ = std::make_unique<HostProcess>(Path("host/kestrel-xferhost"), args, environment);
}

std::optional<int> TChain::WaitForArServer(std::chrono::milliseconds timeout) {
  return arserver_->WaitForExit(timeout);
}

// nullopt means either that no host was started or that it outlived the timeout. The process
// object is kept after the exit, so SaveOutputs can still read its output.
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
  // Each round signals and then waits at most 5 s: a timeout of 12 s gives waits of about 5, 5 and
  // 2 s. The deadline is checked last, so even a zero timeout sends one signal.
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

// Needs a started server. The object stays in place, so its output is still there for SaveOutputs
// or for the next StartArServer to collect.
std::optional<int> TChain::KillArServer() {
  arserver_->Signal(SIGKILL);
  return arserver_->WaitForExit(10s);
}

// May be called repeatedly: each call rewrites the files with everything so far, including the
// output of AR servers that were replaced.
void TChain::SaveOutputs() const {
  WriteFile(Path("arserver.log"), earlier_arserver_output_ + Output(arserver_.get()));
  WriteFile(Path("norv.log"), Output(norv_.get()));
  WriteFile(Path("host.log"), Output(host_.get()));
  for (std::size_t i = 0; i < other_tasks_.size(); ++i) {
    const std::string dir = "task" + std::to_string(i + 2) + "/";
    WriteFile(Path(dir + "arserver.log"), Output(other_tasks_[i].arserver.get()));
    WriteFile(Path(dir + "norv.log"), Output(other_tasks_[i].norv.get()));
  }
}

// The date is taken at the call, so after midnight this looks for the new day's file.
std::string TChain::TaskLog(const std::string& category, int task) const {
  return ReadFile(TaskLogDir(task) + "/KESTREL_" + category + "_" +
                  platform::FormatDate(platform::LocalNow()) + ".log");
}

// These three return paths as the calling program sees them, also under Wine; for task 2 in /w the
// request file is /w/task2/request/RZRQ_CX20261222.dbf.
std::string TChain::RequestFile(int task) const {
  return ExchangeDir(task, "request") + "/RZRQ_CX" + std::to_string(kBusinessDate) + ".dbf";
}
std::string TChain::AnswerFile(int task) const {
  return ExchangeDir(task, "answer") + "/RZRQ_YD" + std::to_string(kBusinessDate) + ".dbf";
}
std::string TChain::TargetFile(int task) const {
  return ExchangeDir(task, "target") + "/RZRQ_BD" + std::to_string(kBusinessDate) + ".dbf";
}

}  // namespace kestrel::test
