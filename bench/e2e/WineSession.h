// The Wine prefix of a Windows build for one benchmark run: its server,
// started through wine-run when it does not run yet (and then stopped at the
// end), and what the run measures of it. The server is one thread that
// every Wine program of the prefix asks for what the kernel does on Windows
// (waits, messages, handles, file attributes); its CPU counts beside the
// host's. Other programs of the prefix (a win32 test run of the same build)
// would add to its figures.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/host/HostProcess.h"

namespace kestrel::bench {

class WineSession {
 public:
  // Throws std::runtime_error when the server cannot be started.
  WineSession(std::string build_dir, std::string wine_run);
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  pid_t ServerPid() const { return server_pid_; }

 private:
  std::string build_dir_;
  std::string wine_run_;
  bool started_here_ = false;
  pid_t server_pid_ = 0;
};

// The round trips to the server of each thread of the Wine process `pid`,
// from Start to Stop: a Wine thread sends a request down its request pipe and
// reads the reply's fixed part, 64 bytes, from its reply pipe in one read, so
// its reads of 64 bytes are its requests, the waits among them (the task's
// own reads are DBF records and headers of other sizes). The kernel's
// per-call trace points leave out 32-bit processes, so perf records every
// read (call 3 of the 32-bit table) and its arguments, and Stop counts them.
class ServerRoundTrips {
 public:
  ServerRoundTrips(pid_t pid, std::string data_file);
  ~ServerRoundTrips();
  ServerRoundTrips(const ServerRoundTrips&) = delete;
  ServerRoundTrips& operator=(const ServerRoundTrips&) = delete;

  // The round trips by thread name; nullopt when perf could not record.
  std::optional<std::map<std::string, double>> Stop();

 private:
  std::string data_file_;
  std::unique_ptr<test::HostProcess> perf_;
};

}  // namespace kestrel::bench
