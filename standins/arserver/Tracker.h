// Keeps every request sent and pairs the answers with them by serial, as
// they arrive on a collector thread.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Scenario.h"
#include "q7sdk/Server.h"

namespace arserver {

using Clock = std::chrono::steady_clock;

struct Outcome {
  ScenarioRequest request;  // as sent (load mode: the copy with its own sender id)
  std::int32_t serial = 0;  // 0 when it could not be sent
  Clock::time_point sent_at;
  bool answered = false;
  bool error_answer = false;  // the answer reports an error (IsErrorAnswer)
  double latency_ms = 0;
  std::vector<std::string> problems;  // empty when as expected

  bool Ok() const;
};

class Tracker {
 public:
  // Registers a request that has just gone out with `serial`.
  void Sent(ScenarioRequest request, std::int32_t serial, Clock::time_point sent_at);
  // A request that could not be sent.
  void NotSent(ScenarioRequest request, const std::string& why);
  void OnAnswer(q7sdk::Answer answer);
  void OnAnswers(std::vector<q7sdk::Answer> answers);  // under one lock

  // True once every request sent so far that expects an answer has one;
  // false at `deadline`.
  bool WaitAnswered(Clock::time_point deadline);
  std::size_t SentCount() const;
  std::size_t AnsweredCount() const;

  // Every request in the order sent; answers to no known request become
  // errors (see Errors) from here on.
  std::vector<Outcome> Outcomes();
  std::vector<std::string> Errors();

 private:
  bool AllAnswered() const;                                   // REQUIRES: mutex_ held
  void Take(q7sdk::Answer& answer);                           // REQUIRES: mutex_ held
  void Apply(Outcome& outcome, const q7sdk::Answer& answer);  // REQUIRES: mutex_ held

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Outcome> outcomes_;
  std::map<std::int32_t, std::size_t> by_serial_;
  std::map<std::int32_t, q7sdk::Answer> early_;  // answers ahead of their Sent
  std::size_t waiting_ = 0;                      // expected answers not yet in
  std::size_t answered_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace arserver
