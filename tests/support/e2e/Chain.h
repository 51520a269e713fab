// The whole forwarding path as separate programs, the way it runs in
// production: an SQLite database made like `kestrel-db init --seed`, the AR
// server simulator with a scenario, the batch-order simulator and
// kestrel-xferhost loading libkestrel.so. Used by the end-to-end tests, the
// demo (kestrel-demo-run) and the end-to-end benchmark.
//
// With a Windows build the host is its kestrel-xferhost.exe with kestrel.dll
// and Q7SDK.dll, run under Wine (tests/support/wine/wine-run, in that build's
// prefix, whose wineserver the caller starts); the task then sees the work
// directory as Wine does (Z:\...), the simulators as it is.
//
// Layout of the work directory: kestrel.db and connection (the database and
// its connection string), host/ (the host and its libraries, so the task's
// logs land in host/Logs/KESTRELLog_1 and the messaging ini beside it),
// request/, answer/, target/ (the exchange files), and the programs' output
// in arserver.log, norv.log and host.log once SaveOutputs has run.
//
// Thread safety: one thread drives a chain.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/host/HostProcess.h"

namespace kestrel::test {

struct ChainSettings {
  std::string work_dir;                    // created; what the chain puts there is replaced
  std::string scenario;                    // kestrel-arserver's scenario file
  std::string accounts;                    // kestrel-norv's accounts file
  std::vector<std::string> arserver_args;  // besides the scenario and the port
  std::vector<std::string> norv_args;      // besides accounts and connection
  // Task settings stored after the demo seed (key, value), e.g. iNoReqWait.
  std::vector<std::pair<std::string, std::string>> task_settings;
  // The host gets this connection string instead of the database's.
  std::optional<std::string> host_connection_string;
  std::chrono::milliseconds start_timeout = std::chrono::seconds(60);
  // The database the chain makes with the demo seed; kestrel.db (SQLite) in
  // the work directory when unset.
  std::optional<std::string> connection_string;
  // The Windows build's directory (bin/ and the Wine prefix in it), and the
  // wine-run script; unset for the Linux host.
  std::optional<std::string> windows_build_dir;
  std::string wine_run;
  // A PNG of the host window (with the monitor), this many seconds after the
  // host started; none when unset.
  std::optional<std::string> host_screenshot;
  double host_screenshot_after = 1;
  // Instead: when the host is stopped, once the monitor shows the last answers.
  bool host_screenshot_at_stop = false;
  // More options for the host, after the chain's own.
  std::vector<std::string> host_args;
  // Variables added to the host's environment ("NAME=value").
  std::vector<std::string> host_environment;
  // The messaging library installed beside the host in place of the
  // stand-in (a file of the right name); none at all when empty.
  std::optional<std::string> messaging_library;
  // Tasks 2 to `tasks` run in the same host (--task once for each), each set
  // up like `kestrel-db task add` with the demo's keys, with folders
  // task<N>/request, answer and target, and an AR server and a batch-order
  // simulator of its own (StartOtherTasks).
  int tasks = 1;
};

// The path `path` as a Windows program under Wine sees it.
std::string WinePath(const std::string& path);

class TChain {
 public:
  // The demo seed's business date: the exchange files carry it in their names.
  static constexpr int kBusinessDate = 20261222;

  // Prepares the work directory, the database and the host's copy.
  // Throws std::runtime_error.
  explicit TChain(ChainSettings settings);
  // Kills whatever still runs.
  ~TChain();
  TChain(const TChain&) = delete;
  TChain& operator=(const TChain&) = delete;

  // Starts the AR server (on `port`, or a free one; with `scenario` instead of
  // the settings' one; with `more_args` after the settings' arguments) and
  // stores its port in the task's settings; waits until it listens. A server
  // started before is dropped, its output kept for SaveOutputs.
  void StartArServer(std::optional<int> port = std::nullopt,
                     std::optional<std::string> scenario = std::nullopt,
                     const std::vector<std::string>& more_args = {});
  int ArPort() const { return port_; }
  void StartNorv(const std::vector<std::string>& more_args = {});
  // The AR server and the batch-order simulator of each task after the
  // first; task N's server runs `scenarios[N - 2]` when given, else the
  // settings' scenario.
  void StartOtherTasks(const std::vector<std::string>& scenarios = {});
  void StartHost();

  HostProcess& ArServer() { return *arserver_; }
  HostProcess& Norv() { return *norv_; }
  HostProcess& Host() { return *host_; }
  // Of task 2 and later.
  HostProcess& ArServer(int task) { return *other_tasks_.at(task - 2).arserver; }
  HostProcess& Norv(int task) { return *other_tasks_.at(task - 2).norv; }
  bool HostRunning() const { return host_ != nullptr; }

  // The AR server's exit code, nullopt when it still runs after `timeout`.
  std::optional<int> WaitForArServer(std::chrono::milliseconds timeout);
  // SIGTERM (Ctrl+C, SIGINT, under Wine) and a wait; the exit code (nullopt
  // if it did not end).
  std::optional<int> StopHost(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  std::optional<int> StopNorv(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::optional<int> KillArServer();  // SIGKILL and reap

  // Writes every program's output so far into the work directory.
  void SaveOutputs() const;

  const std::string& WorkDir() const { return settings_.work_dir; }
  std::string ConnectionStringFile() const { return Path("connection"); }
  std::string TaskLogDir(int task = 1) const {
    return Path("host/Logs/KESTRELLog_" + std::to_string(task));
  }
  // The task's log of `category` for today (GBK text), "" when there is none.
  std::string TaskLog(const std::string& category, int task = 1) const;
  std::string RequestFile(int task = 1) const;
  std::string AnswerFile(int task = 1) const;
  std::string TargetFile(int task = 1) const;
  std::string Path(const std::string& name) const { return settings_.work_dir + "/" + name; }

 private:
  bool OnWine() const { return settings_.windows_build_dir.has_value(); }
  // A directory or file of the work directory as the task sees it.
  std::string TaskPath(const std::string& name) const;
  void PrepareWorkDir();
  void PrepareDatabase();
  void InstallHost();
  // The folder of task `task`'s exchange file `kind` (request, answer, target).
  std::string ExchangeDir(int task, const std::string& kind) const;
  std::unique_ptr<HostProcess> NewArServer(const std::string& port_file,
                                           const std::vector<std::string>& args, int& port) const;
  std::unique_ptr<HostProcess> NewNorv(int task, const std::vector<std::string>& more_args) const;
  std::vector<std::string> SanitizerEnvironment() const;

  ChainSettings settings_;
  std::string connection_string_;
  int port_ = 0;
  // Output of programs that were stopped and replaced (a restarted AR server).
  std::string earlier_arserver_output_;
  std::unique_ptr<HostProcess> arserver_;
  std::unique_ptr<HostProcess> norv_;
  std::unique_ptr<HostProcess> host_;
  struct OtherTask {
    std::unique_ptr<HostProcess> arserver;
    std::unique_ptr<HostProcess> norv;
  };
  std::vector<OtherTask> other_tasks_;
};

}  // namespace kestrel::test
