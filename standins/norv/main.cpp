// kestrel-norv: the batch-order client's stand-in (see README.md).
#include <signal.h>

#include <chrono>
#include <ctime>
#include <iostream>

#include "norv/NorvClient.h"
#include "norv/NorvOptions.h"
#include "platform/Gbk.h"

namespace {

using Clock = std::chrono::steady_clock;

// SIGINT and SIGTERM are blocked and taken only here, so every pause of the
// program is also its wait for a stop signal.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Never cleared once set: sigtimedwait consumes the signal, so a stop taken during a pause inside
// the client must still be seen by the loop in main.
bool g_stop = false;

// False when a stop signal came during the pause.
bool PauseUnlessStopped(std::uint32_t ms) {
  if (g_stop) return false;
  const sigset_t set = StopSignals();
  // Split because the nanosecond field must stay below one billion: 2500 ms becomes 2 s and
  // 500000000 ns.
  timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // The result is the signal's number, or -1 when the time runs out, so only a positive one means
  // stop. A pause of 0 ms still picks up a pending signal.
  if (sigtimedwait(&set, nullptr, &timeout) > 0) g_stop = true;
  return !g_stop;
}

std::string Utf8(const std::string& gbk) { return kestrel::platform::GbkToUtf8(gbk); }

}  // namespace

int main(int argc, char** argv) {
  const sigset_t stop_signals = StopSignals();
  // Blocked before the client exists, so that threads started later inherit the mask. Unblocked,
  // either signal would end the process by default, without the summary.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  using namespace kestrel::norv;
  try {
    int exit_code = 0;
    auto options = ParseNorvOptions(argc, argv, exit_code);
    if (!options) return exit_code;
    TNorvClient client(options->Settings, PauseUnlessStopped);
    std::cout << "norv: ready: request file " << Utf8(options->Settings.RequestFile)
              << ", answer file " << Utf8(options->Settings.AnswerFile) << ", target file "
              << Utf8(options->Settings.TargetFile) << std::endl;
    // Without a time limit the deadline is the clock's maximum, which the loop never reaches.
    const auto deadline =
        options->RunForSeconds
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(*options->RunForSeconds))
            : Clock::time_point::max();
    bool waiting_shown = false;
    std::int64_t hold = options->Hold;
    bool first_poll_shown = false;
    while (!g_stop && Clock::now() < deadline) {
      if (hold > 0) {
        std::int64_t unexecuted = 0;
        // A failed count leaves 0, so the hold goes on and the count is tried again after the
        // pause.
        try {
          unexecuted = client.Unexecuted();
        } catch (const std::exception& e) {
          std::cerr << "norv: " << Utf8(e.what()) << "\n";
        }
        if (unexecuted < hold) {
          PauseUnlessStopped(options->PollMs);
          continue;
        }
        std::cout << "norv: held until " << unexecuted << " request records waited" << std::endl;
        // The hold applies once; later rounds poll without counting.
        hold = 0;
      }
      int executed = 0;
      const auto poll_start = Clock::now();
      try {
        executed = client.Poll();
      } catch (const std::exception& e) {
        std::cerr << "norv: " << Utf8(e.what()) << "\n";
      }
      // How long a start late in the day takes to find its first new record.
      if (client.RequestFileOpen() && !first_poll_shown) {
        std::cout << "norv: first poll of the request file in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                           poll_start)
                         .count()
                  << " ms, " << executed << " records executed" << std::endl;
        first_poll_shown = true;
      }
      if (!client.RequestFileOpen() && !waiting_shown) {
        std::cout << "norv: waiting for " << Utf8(options->Settings.RequestFile) << std::endl;
        waiting_shown = true;
      }
      // More records may be waiting, so only a poll that executed nothing, or failed, is followed
      // by a pause.
      if (executed > 0) continue;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // With 30 ms left and a PollMs of 200 this waits 30 ms. A deadline just passed gives 0,
      // since a negative value would turn into a huge unsigned wait.
      PauseUnlessStopped(static_cast<std::uint32_t>(
          std::max<std::int64_t>(0, std::min<std::int64_t>(options->PollMs, left.count()))));
    }
    std::cout << "norv: " << client.Summary() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kestrel-norv: " << Utf8(e.what()) << "\n";
    return 1;
  }
}
