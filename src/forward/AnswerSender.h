// The answer sender (thread 2): takes every request whose answer is complete
// off AnswerQueue, sends the answer through the connection, counts it in the
// monitor and releases the request.
//
// An answer the library does not take while the connection lives (its send
// queue is full: the server reads slowly) is kept, with every answer after
// it, and sent again on the next pass, so that nothing is lost while the
// server can still get it; the answers held so are bounded by iMaxWaiting.
// Such a run goes to the host log once when it starts and once, with the
// count of refused sends, when the kept answers are out. An answer whose connection is gone
// is dropped, as the server cannot pair it with its request any more; a run
// of those is counted in one host-log line when it ends. Every answer that
// never left after its "Send" line (dropped, or kept when the task stops) is
// named in the "COM" log with its sender id ("应答发送失败:" and the reason),
// for the day's reconciliation.
//
// TAnswerSender::SendPass is one pass and the object keeps what a pass left;
// tests drive it without threads, the role startDoResponse is a thin loop.
//
// Thread safety: one thread uses a TAnswerSender: the only user of the
// connection's answer message and the only thread that releases requests
// after they left WaitingList.
// REQUIRES: the task's Log is set.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "forward/ReqResp.h"
#include "forward/TaskState.h"

namespace kestrel {

// Releases the request and the packet its packer still holds, and takes it
// off the task's count of unanswered requests; never raises.
void ReleaseRequest(TTaskState& task, std::unique_ptr<TReqResp> request);

// The role (thread 2): a TAnswerSender's passes until the roles end.
void startDoResponse(TTaskState& task, int thread_no);

class TAnswerSender {
 public:
  // The pause before kept answers are tried again.
  static constexpr std::uint32_t kRetryPauseMs = 100;
  // A backlog of at least this many unanswered requests gives its memory
  // back to the system each time another tenth of it has been answered, and
  // again once no answer has gone for kQuietBeforeTrimMs (the log lines and
  // replies of its last answers are freed by then).
  static constexpr std::int32_t kTrimmedBacklog = 10000;
  static constexpr std::uint32_t kQuietBeforeTrimMs = 1000;

  explicit TAnswerSender(TTaskState& task) : task_(task) {}
  // Releases the answers still kept (the task is stopping) and writes the
  // lines that end the runs going on.
  ~TAnswerSender();
  TAnswerSender(const TAnswerSender&) = delete;
  TAnswerSender& operator=(const TAnswerSender&) = delete;

  // Sends the kept answers, or when none are kept everything queued, in
  // order, and releases each one sent or dropped; stops at an answer that
  // is kept. Returns how many were sent. `step`, when given, tells how far
  // the pass got (0 popping, 1 popped, 2 sending, 3 sent).
  int SendPass(int* step = nullptr);
  // Answers kept for the next pass.
  std::size_t Kept() const { return pending_.size(); }
  // How often the heap's free memory went back to the system.
  int MemoryReturns() const { return memory_returns_; }

 private:
  enum class Outcome { kSent, kKept, kDropped };
  Outcome Send(TReqResp& request);
  // An answer lost with its connection, counted in the run's line.
  Outcome DropWithConnection(const TReqResp& request, const std::string& reason);
  void EndKeptRun();
  void EndDroppedRun();
  void ReturnMemoryAfterBacklog();

  TTaskState& task_;
  // Taken off AnswerQueue and not yet sent, oldest first; the first was
  // tried and kept when front_tried_ is set.
  std::deque<std::unique_ptr<TReqResp>> pending_;
  bool front_tried_ = false;
  // Scratch kept across passes, so that a pass allocates nothing: the take
  // off AnswerQueue and the answer's log text.
  std::deque<TReqResp*> taken_;
  std::string log_text_;
  std::int32_t kept_in_run_ = 0;     // sends refused since the run's first line
  std::int32_t dropped_in_run_ = 0;  // answers dropped for a lost connection
  std::string dropped_reason_;       // the first drop's error message
  std::int32_t backlog_peak_ = 0;    // the most unanswered requests of this backlog
  std::int32_t trimmed_at_ = 0;      // unanswered at the last trim (or the peak)
  bool trim_when_quiet_ = false;     // a backlog trimmed; once more when the answers stop
  std::uint32_t last_sent_at_ = 0;   // tick count of the last answer sent
  int memory_returns_ = 0;
};

}  // namespace kestrel
