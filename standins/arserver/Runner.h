// Runs a scenario, or a load of copies of its requests, against the task
// that logs in to the simulator's server.
//
// Thread safety: one run at a time per Runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "Scenario.h"

namespace arserver {

enum ExitCode : int {
  kExitPassed = 0,
  kExitFailed = 1,    // a wrong, missing or unexpected answer
  kExitUsage = 2,     // bad options or scenario
  kExitNoClient = 3,  // nobody logged in in time
};

struct RunOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  std::string port_file;   // written with the port once listening
  std::chrono::milliseconds wait_client{std::chrono::seconds(30)};
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds settle{std::chrono::seconds(1)};
  std::size_t load = 0;  // 0: scenario mode
  // Scenario mode: the scenario runs this many times, each for the next login.
  std::size_t sessions = 1;
  double rate = 0;  // load mode: requests a second, 0 unpaced
  // Load mode: no answer is read for this long from the first request on.
  std::chrono::milliseconds stall_reading{0};
  // Load mode: the generator waits while this many requests are sent and
  // not answered; 0 sets no bound.
  std::size_t max_in_flight = 0;
  std::int64_t sender_base = 1000000;
  std::size_t max_listed = 50;  // problems listed in the summary
};

// `scenario` is in the wire's encoding. Prints progress and the summary to
// `out`; returns an ExitCode.
int Run(const Scenario& scenario, const RunOptions& options, std::ostream& out);

}  // namespace arserver
