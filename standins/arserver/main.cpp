// kestrel-arserver: the AR server simulator. It listens on a loopback port,
// waits for the task to log in, sends the requests of a scenario file,
// checks every answer and prints a summary; --load sends many copies for
// benchmarks.
#include <CLI/CLI.hpp>
#include <iostream>

#include "Runner.h"
#include "Scenario.h"
#include "platform/Gbk.h"

namespace {

// Passed to ConvertTexts as the converter for a UTF-8 scenario; it wraps Utf8ToGbk in a plain
// function taking a string_view.
std::string ToGbk(std::string_view utf8) { return kestrel::platform::Utf8ToGbk(utf8); }

// The cast drops any fraction of a millisecond: 1.5 s gives 1500 ms, 0.0015 s gives 1 ms, and
// 0.0004 s gives 0.
std::chrono::milliseconds Seconds(double s) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(s * 1000));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "AR server simulator: listens on a loopback port, waits for the task to log in, sends the "
      "requests of SCENARIO, compares every answer with what the scenario expects and prints a "
      "summary. Exit status: 0 all as expected, 1 a wrong, missing or unexpected answer, 2 bad "
      "options or scenario, 3 no client logged in in time."};
  app.footer(arserver::ScenarioFormat());
  arserver::RunOptions options;
  std::string scenario_path;
  std::string encoding = "utf8";
  double wait_client_s = 30;
  double timeout_s = 30;
  double stall_reading_s = 0;
  double settle_s = 1;

  app.add_option("SCENARIO", scenario_path, "the scenario file (format below)")->required();
  app.add_option("--host", options.host, "address to listen on")->capture_default_str();
  app.add_option("--port", options.port, "port to listen on; 0 takes a free port")
      ->capture_default_str();
  app.add_option("--port-file", options.port_file,
                 "write the port to this file (a line with the number) once listening");
  app.add_option("--wait-client", wait_client_s, "seconds to wait for the task to log in")
      ->capture_default_str();
  app.add_option("--timeout", timeout_s,
                 "seconds to wait for the answers after the last request (and at each wait)")
      ->capture_default_str();
  app.add_option("--settle", settle_s,
                 "seconds to watch for answers that must not come (expect none)")
      ->capture_default_str();
  app.add_option("--encoding", encoding, "encoding of the scenario file: utf8 or gbk")
      ->check(CLI::IsMember({"utf8", "gbk"}))
      ->capture_default_str();
  app.add_option("--load", options.load,
                 "load mode: send this many copies of the scenario's requests")
      ->capture_default_str();
  app.add_option("--rate", options.rate, "load mode: requests a second, 0 as fast as possible")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--max-in-flight", options.max_in_flight,
                 "load mode: wait while this many requests are sent and not yet answered "
                 "(0: no bound); keeps an unpaced load below the task's iMaxWaiting")
      ->capture_default_str();
  app.add_option("--sessions", options.sessions,
                 "run the scenario this many times, each for the next login")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--sender-base", options.sender_base,
                 "load mode: sender id of the first copy; copy i gets this + i")
      ->capture_default_str();
  app.add_option("--stall-reading", stall_reading_s,
                 "load mode: read nothing from the task for this many seconds from the first "
                 "request on (the answers back up); the timeout counts from the end of it")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--max-listed", options.max_listed,
                 "list the problems of at most this many requests")
      ->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : arserver::kExitUsage;
  }
  options.wait_client = Seconds(wait_client_s);
  options.timeout = Seconds(timeout_s);
  options.stall_reading = Seconds(stall_reading_s);
  options.settle = Seconds(settle_s);

  arserver::Scenario scenario;
  try {
    scenario = arserver::LoadScenarioFile(scenario_path);
    if (encoding == "utf8") arserver::ConvertTexts(scenario, ToGbk);
  } catch (const std::exception& e) {
    std::cerr << "kestrel-arserver: " << e.what() << "\n";
    return arserver::kExitUsage;
  }
  try {
    return arserver::Run(scenario, options, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "kestrel-arserver: " << e.what() << "\n";
    return arserver::kExitUsage;
  }
}
