// The task's "COM" log read for the day's reconciliation: which requests
// were received and which answers went out, by sender id.
//
// It goes by the lines' shared structure, not by each text: a line that
// begins "Received" and names a SenderID[...] is a request taken in; one
// that begins "Send" is an answer to the SenderID it names, its packet after
// "应答:" (an error answer is the packet of the columns error_no and
// error_info, whose error_info is the reason); "应答发送失败:" in its place
// says that answer never left. Any other line of the log (but the request
// writer's "startDoRequest" lines) is a notice of intake, such as a refusal:
// an error answer with no request received for its sender id is the answer
// to such a refusal, whatever its text. So a new refusal reason is reported
// without a change here.
//
// Thread safety: one reader belongs to one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Reconcile.h"

namespace kestrel::tools {

// The log files of `date` ("YYYY-MM-DD") in `log_dir`, in the order they
// were written: the rotated ones (_1, _2, ...) before the current one.
std::vector<std::string> ComLogFiles(const std::string& log_dir, const std::string& date);

class TComLogReader {
 public:
  // Appends to the day's Logged and Texts; `day` must outlive the reader.
  explicit TComLogReader(TDayInputs& day) : logged_(day.Logged), texts_(day.Texts) {}

  // One whole line as the log holds it ("hhmmss.zzz[L][T]: text", GBK),
  // its line end already cut.
  void Line(std::string_view line);
  // Every line of the file in turn; raises when it cannot be read.
  void File(const std::string& path);

 private:
  struct TNotice {
    std::int32_t SenderId;  // -1: the line names none
    std::int32_t FuncNo;    // -1: the line names none
  };

  void Received(std::int32_t sender_id, std::int32_t func_no);
  void Answer(std::int32_t sender_id, std::int32_t func_no, std::string_view packet);
  void SendFailed(std::int32_t sender_id, std::string_view reason);
  void Notice(std::int32_t sender_id, std::int32_t func_no);
  // The oldest request of the sender id still without an answer, preferring
  // one that intake noticed when `error_answer`; -1 for none.
  std::int32_t OpenRequestOf(std::int32_t sender_id, bool error_answer) const;
  bool TakeNotice(std::int32_t sender_id, std::int32_t func_no);
  std::int32_t Add(std::int32_t sender_id, std::int32_t func_no);
  std::int32_t Text(std::string_view text);

  std::vector<TLoggedRequest>& logged_;
  std::vector<std::string>& texts_;
  std::unordered_map<std::int32_t, std::int32_t> latest_;  // sender id -> index in logged_
  // Intake's notices for no request received, oldest first; an error answer
  // for a sender id without a received request takes one.
  std::deque<TNotice> notices_;
};

}  // namespace kestrel::tools
