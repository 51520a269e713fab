/*
 * Matches answers to requests by serial and keeps one outcome for each request, under one mutex,
 * since sending and collecting run on different threads. An answer may overtake the record of its
 * request; it is then parked in early_ until Sent claims it. Outcomes closes the books and must
 * precede Errors.
 */
#include "Tracker.h"

#include "AnswerCheck.h"

namespace arserver {

bool Outcome::Ok() const { return serial != 0 && problems.empty(); }

void Tracker::Sent(ScenarioRequest request, std::int32_t serial, Clock::time_point sent_at) {
  std::lock_guard<std::mutex> lock(mutex_);
  Outcome& o = outcomes_.emplace_back();
  o.request = std::move(request);
  o.serial = serial;
  o.sent_at = sent_at;
  by_serial_[serial] = outcomes_.size() - 1;
  // Counted before a parked answer is applied, because Apply lowers the count again.
  if (o.request.expect.answer) ++waiting_;
  const auto early = early_.find(serial);
  if (early != early_.end()) {
    Apply(o, early->second);
    early_.erase(early);
  }
}

void Tracker::NotSent(ScenarioRequest request, const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  Outcome& o = outcomes_.emplace_back();
  o.request = std::move(request);
  o.problems.push_back("not sent: " + why);
}

void Tracker::OnAnswer(q7sdk::Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  Take(answer);
}

void Tracker::OnAnswers(std::vector<q7sdk::Answer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (q7sdk::Answer& answer : answers) Take(answer);
}

// Needs mutex_ held, like Apply. An unknown serial is not yet an error, as Sent may still follow.
void Tracker::Take(q7sdk::Answer& answer) {
  const auto it = by_serial_.find(answer.serial);
  if (it == by_serial_.end()) {
    if (!early_.try_emplace(answer.serial, std::move(answer)).second) {
      errors_.push_back("a second answer to the unknown request serial " +
                        std::to_string(answer.serial));
    }
    return;
  }
  Apply(outcomes_[it->second], answer);
}

// answered_ counts repeated answers too, but waiting_ drops only on the first, so a duplicate
// cannot end a wait early.
void Tracker::Apply(Outcome& o, const q7sdk::Answer& answer) {
  ++answered_;
  if (o.answered) {
    o.problems.push_back("answered a second time");
  } else {
    o.answered = true;
    o.error_answer = IsErrorAnswer(answer.message);
    o.latency_ms =
        std::chrono::duration<double, std::milli>(answer.received_at - o.sent_at).count();
    const std::vector<std::string> problems = CheckAnswer(o.request, answer.message);
    o.problems.insert(o.problems.end(), problems.begin(), problems.end());
    if (o.request.expect.answer) --waiting_;
  }
  changed_.notify_all();
}

// Reads waiting_ without locking; the caller holds mutex_.
bool Tracker::AllAnswered() const { return waiting_ == 0; }

bool Tracker::WaitAnswered(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [&] { return AllAnswered(); });
}

// Requests that could not be sent have no serial and are not counted.
std::size_t Tracker::SentCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_serial_.size();
}

std::size_t Tracker::AnsweredCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_;
}

std::vector<Outcome> Tracker::Outcomes() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [serial, answer] : early_) {
    errors_.push_back("an answer to no request sent (serial " + std::to_string(serial) + ")");
  }
  early_.clear();
  std::vector<Outcome> out(outcomes_.begin(), outcomes_.end());
  // Marks only the copies, so a second call does not add "no answer" twice.
  for (Outcome& o : out) {
    if (o.serial != 0 && o.request.expect.answer && !o.answered) {
      o.problems.push_back("no answer");
    }
  }
  return out;
}

std::vector<std::string> Tracker::Errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

}  // namespace arserver
