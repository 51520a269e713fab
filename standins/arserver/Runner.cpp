#include "Runner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Report.h"
#include "Tracker.h"
#include "q7sdk/Packet.h"
#include "q7sdk/Server.h"

namespace arserver {
namespace {

using namespace std::chrono_literals;

constexpr auto kProgressEvery = 5s;
constexpr std::size_t kMaxBatch = 256;  // requests handed to the io thread at once
// The generator waits while this many requests still wait in the server's
// queue to the client, far below the queue's limit: a client slower than the
// rate offered (as fast as possible, say) slows the generator down instead
// of losing requests at a full queue.
constexpr std::size_t kMaxBacklog = 20000;

// Writes a temporary file beside the target and renames it, so that a process polling for `path`
// does not read a half-written number. The inner block closes the stream before the rename.
void WritePortFile(const std::string& path, std::uint16_t port) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << port << "\n";
    if (!file.flush()) throw std::runtime_error("cannot write the port file " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + temporary + " to " + path);
  }
}

q7sdk::Request WireRequest(const ScenarioRequest& r) {
  q7sdk::Request request;
  request.function = r.function;
  request.branch = r.branch;
  request.sender_id = r.sender_id;
  switch (r.body) {
    case BodyKind::kNone:
      break;
    case BodyKind::kRaw:
      request.body = r.raw;
      break;
    // A packet without columns and rows is still encoded and sent, unlike kNone, which leaves the
    // body as Request sets it up. Every column gets the type 'S', since the scenario holds its
    // values as texts.
    case BodyKind::kPacket: {
      q7sdk::Packet packet;
      for (const std::string& name : r.columns) packet.columns.push_back({name, 'S'});
      packet.rows = r.rows;
      request.body = q7sdk::EncodePacket(packet);
      break;
    }
  }
  return request;
}

// Takes the server's answers into the tracker until stopped.
class Collector {
 public:
  // The thread starts in the constructor, so `server` and `tracker` must outlive this object. The
  // 50 ms limit on a wait lets the loop look at stop_ again when no answers come.
  Collector(q7sdk::Server& server, Tracker& tracker)
      : thread_([this, &server, &tracker] {
          while (!stop_.load()) {
            std::vector<q7sdk::Answer> answers = server.WaitAnswers(50ms);
            if (!answers.empty()) tracker.OnAnswers(std::move(answers));
          }
        }) {}
  // Joining here means that no answer enters the tracker once the block around the Collector has
  // ended.
  ~Collector() {
    stop_.store(true);
    thread_.join();
  }

 private:
  // Declared before thread_, because members are initialized in this order and the new thread
  // reads it at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Session {
 public:
  Session(q7sdk::Server& server, const RunOptions& options) : server_(server), options_(options) {}

  // Sends one request; when the client has gone, waits for it to log in
  // again, until it once fails to come back in time.
  void Send(ScenarioRequest request) {
    const q7sdk::Request wire = WireRequest(request);
    for (int attempt = 0;; ++attempt) {
      // Taken before the hand-over, so that the latency includes it. A retry takes a new time,
      // which keeps the wait for the client out of the latency.
      const Clock::time_point now = Clock::now();
      try {
        const std::int32_t serial = server_.SendRequest(wire);
        tracker_.Sent(std::move(request), serial, now);
        return;
      } catch (const std::exception& e) {
        // Only a first failed attempt waits for a client, and then the request is tried once more.
        // After a wait has run out client_gone_ stays set: later requests still get one attempt
        // each but no wait, so 1000 remaining requests do not cost 1000 time-outs.
        if (attempt == 0 && !client_gone_) {
          if (server_.WaitForClients(1, options_.wait_client)) continue;
          client_gone_ = true;
        }
        tracker_.NotSent(std::move(request), e.what());
        return;
      }
    }
  }

  // Sends a load generator's batch in one hand-over; the rest of a batch that
  // stopped short is sent one by one, as Send does.
  void SendBatch(std::vector<ScenarioRequest> requests) {
    std::vector<q7sdk::Request> wire;
    wire.reserve(requests.size());
    for (const ScenarioRequest& r : requests) wire.push_back(WireRequest(r));
    const Clock::time_point now = Clock::now();
    std::string error;
    const std::vector<std::int32_t> serials = server_.SendRequests(wire, error);
    std::size_t i = 0;
    // The serials belong to the first requests, in order. With 256 requests and 200 serials,
    // requests 0 to 199 are recorded with the shared send time and 200 to 255 go through Send.
    for (; i < serials.size(); ++i) tracker_.Sent(std::move(requests[i]), serials[i], now);
    for (; i < requests.size(); ++i) Send(std::move(requests[i]));
  }

  Tracker& tracker() { return tracker_; }

  bool WaitAnswered() { return tracker_.WaitAnswered(Clock::now() + options_.timeout); }

 private:
  q7sdk::Server& server_;
  const RunOptions& options_;
  Tracker tracker_;
  bool client_gone_ = false;
};

// Until the file exists or the time-out runs out. A file that another
// process makes has no event to wait on here, hence the short polls.
bool AwaitFileUntil(const std::string& path, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool TouchFileAt(const std::string& path) {
  return static_cast<bool>(std::ofstream(path, std::ios::app));
}

// Must run while the Collector lives, or nothing would fill the tracker. WaitAnswered counts only
// requests that expect an answer, so the extra sleep is what gives an answer to an "expect none"
// request time to show up.
void Finish(Session& session, bool settle, const RunOptions& options, std::ostream& out) {
  if (!session.WaitAnswered()) out << "time-out: not every answer came within the time-out\n";
  if (settle) std::this_thread::sleep_for(options.settle);  // room for answers that must not come
}

// The tracker's errors and what the server saw clients do wrong since the
// first `reported` of them were reported.
std::vector<std::string> AllErrors(Session& session, q7sdk::Server& server,
                                   std::size_t reported = 0) {
  std::vector<std::string> errors = session.tracker().Errors();
  std::vector<std::string> server_errors = server.Errors();
  for (std::size_t i = reported; i < server_errors.size(); ++i) {
    errors.push_back(std::move(server_errors[i]));
  }
  return errors;
}

// Waits for the `login`th login since the start.
bool WaitForLogin(q7sdk::Server& server, std::size_t login, const RunOptions& options,
                  std::ostream& out) {
  if (!server.WaitForLogins(login, options.wait_client)) {
    out << "kestrel-arserver: no client logged in within "
        << std::chrono::duration<double>(options.wait_client).count() << " s\n";
    return false;
  }
  const std::vector<std::string> clients = server.Clients();
  if (!clients.empty())
    out << "kestrel-arserver: client '" << clients.back() << "' logged in" << std::endl;
  return true;
}

int RunScenario(q7sdk::Server& server, const Scenario& scenario, const RunOptions& options,
                std::ostream& out, std::size_t reported_errors) {
  Session session(server, options);
  bool settle = false;
  std::vector<std::string> step_errors;  // an await or a touch that failed
  {
    Collector collector(server, session.tracker());
    for (const Step& step : scenario.steps) {
      if (const auto* r = std::get_if<ScenarioRequest>(&step)) {
        ScenarioRequest request = *r;
        SubstituteSender(request);
        settle = settle || !request.expect.answer;
        session.Send(std::move(request));
      } else if (const auto* pause = std::get_if<Pause>(&step)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause->ms));
      } else if (const auto* await = std::get_if<AwaitFile>(&step)) {
        if (!AwaitFileUntil(await->path, options.timeout)) {
          step_errors.push_back("line " + std::to_string(await->line) + ": " + await->path +
                                " did not appear within the time-out");
        }
      } else if (const auto* touch = std::get_if<TouchFile>(&step)) {
        if (!TouchFileAt(touch->path)) {
          step_errors.push_back("line " + std::to_string(touch->line) + ": cannot create " +
                                touch->path);
        }
      } else if (!session.WaitAnswered()) {
        out << "line " << std::get<WaitForAnswers>(step).line
            << ": time-out waiting for the answers so far\n";
      }
    }
    Finish(session, settle, options, out);
  }
  const std::vector<Outcome> outcomes = session.tracker().Outcomes();
  std::vector<std::string> errors = AllErrors(session, server, reported_errors);
  errors.insert(errors.begin(), step_errors.begin(), step_errors.end());
  const bool passed = PrintSummary(out, outcomes, errors, options.max_listed);
  return passed ? kExitPassed : kExitFailed;
}

// The scenario once per session, each for the next login; the worst
// outcome wins.
int RunSessions(q7sdk::Server& server, const Scenario& scenario, const RunOptions& options,
                std::ostream& out) {
  int exit_code = kExitPassed;
  for (std::size_t session = 1; session <= options.sessions; ++session) {
    if (session > 1) {
      out << "kestrel-arserver: session " << session << " of " << options.sessions << std::endl;
    }
    if (!WaitForLogin(server, session, options, out)) {
      return session == 1 ? kExitNoClient : std::max(exit_code, int{kExitFailed});
    }
    const std::size_t reported = server.Errors().size();
    exit_code = std::max(exit_code, RunScenario(server, scenario, options, out, reported));
  }
  return exit_code;
}

int RunLoad(q7sdk::Server& server, const Scenario& scenario, const RunOptions& options,
            std::ostream& out) {
  const std::vector<const ScenarioRequest*> templates = scenario.Requests();
  if (options.sender_base < INT32_MIN ||
      options.sender_base + static_cast<std::int64_t>(options.load) - 1 > INT32_MAX) {
    out << "the sender ids from --sender-base do not fit in 32 bits\n";
    return kExitUsage;
  }
  Session session(server, options);
  bool settle = false;
  Clock::time_point first_sent;
  Clock::time_point last_sent;
  {
    Collector collector(server, session.tracker());
    first_sent = Clock::now();
    if (options.stall_reading.count() > 0) {
      server.StallReading(options.stall_reading);
      out << "reading nothing for " << options.stall_reading.count() << " ms" << std::endl;
    }
    Clock::time_point next_progress = first_sent + kProgressEvery;
    const auto due_at = [&](std::size_t i) {
      return first_sent + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(i) / options.rate));
    };
    for (std::size_t i = 0; i < options.load;) {
      // Every request that is due goes out in one batch, so that the rate is
      // not bounded by one hand-over to the io thread per request.
      std::size_t end = std::min(options.load, i + kMaxBatch);
      if (options.rate > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - first_sent).count();
        end = std::min(end, static_cast<std::size_t>(elapsed * options.rate) + 1);
        if (end <= i) {
          std::this_thread::sleep_until(due_at(i));
          continue;
        }
      }
      while (server.QueuedToLatestClient() > kMaxBacklog) std::this_thread::sleep_for(1ms);
      if (options.max_in_flight > 0) {
        std::size_t answered = session.tracker().AnsweredCount();
        for (; i >= answered + options.max_in_flight;
             answered = session.tracker().AnsweredCount()) {
          std::this_thread::sleep_for(1ms);
        }
        end = std::min(end, answered + options.max_in_flight);
      }
      std::vector<ScenarioRequest> batch;
      batch.reserve(end - i);
      for (; i < end; ++i) {
        ScenarioRequest& request = batch.emplace_back(*templates[i % templates.size()]);
        request.sender_id =
            static_cast<std::int32_t>(options.sender_base + static_cast<std::int64_t>(i));
        SubstituteSender(request);
        settle = settle || !request.expect.answer;
      }
      session.SendBatch(std::move(batch));
      if (Clock::now() >= next_progress) {
        out << "sent " << i << " of " << options.load << ", answered "
            << session.tracker().AnsweredCount() << std::endl;
        next_progress += kProgressEvery;
      }
    }
    last_sent = Clock::now();
    // No answer can come before the reading resumes.
    std::this_thread::sleep_until(first_sent + options.stall_reading);
    Finish(session, settle, options, out);
  }
  const std::vector<Outcome> outcomes = session.tracker().Outcomes();
  const bool passed = PrintSummary(out, outcomes, AllErrors(session, server), options.max_listed);
  PrintLoadFigures(out, outcomes, first_sent, last_sent);
  return passed ? kExitPassed : kExitFailed;
}

}  // namespace

int Run(const Scenario& scenario, const RunOptions& options, std::ostream& out) {
  q7sdk::Server server(options.port, options.host);
  out << "kestrel-arserver: listening on " << server.address() << std::endl;
  if (!options.port_file.empty()) WritePortFile(options.port_file, server.port());
  if (options.load > 0) {
    if (!WaitForLogin(server, 1, options, out)) return kExitNoClient;
    return RunLoad(server, scenario, options, out);
  }
  return RunSessions(server, scenario, options, out);
}

}  // namespace arserver
