// Fixtures of the reply-handling tests: reply files in the client's layouts
// (every column the task reads), a task state with its log and host log
// collected, waiting requests whose packer has the answer's columns
// declared, and the answer packet decoded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "forward/ReqResp.h"
#include "forward/TaskState.h"
#include "q7sdk/Packet.h"
#include "support/TempDir.h"

namespace kestrel::test {

using TColumnValues = std::map<std::string, std::string>;

// Creates the file in the layout of the answer or target file: each column
// the task reads, as C (text) or N (integer).
void CreateAnswerFile(const std::string& path);
void CreateTargetFile(const std::string& path);
// Appends one record (column values as text, GBK); returns its number.
std::int32_t AppendReply(const std::string& path, const TColumnValues& values);
// The trimmed BYZD of a record, read by a separate file object.
std::string MarkOf(const std::string& path, std::int32_t rec_no);

struct HostLine {
  int level;
  std::string text;
};

// A task state on files in a temporary directory; host-log lines collected.
class ReplyTask {
 public:
  ReplyTask();
  ~ReplyTask();

  TTaskState& task() { return task_; }
  const std::string& AnswerPath() const { return task_.AnswerFileName; }
  const std::string& TargetPath() const { return task_.TargetFileName; }

  std::vector<HostLine> HostLines();
  // Host lines containing `part`.
  std::vector<HostLine> HostLinesWith(const std::string& part);
  // Task-log lines (every category) containing `part`, once written.
  std::vector<std::string> LogLinesWith(const std::string& part);

  // A request of `func_no` registered in WaitingList, its packer started
  // and the answer's columns declared as the request writer declares them.
  TReqResp& AddWaitingRequest(std::int32_t func_no, std::int32_t sender_id,
                              const std::string& query_type_705 = "");

  // Pops every request off AnswerQueue (the caller owns them).
  std::vector<std::unique_ptr<TReqResp>> TakeAnswers();

 private:
  TempDir dir_;
  TempDir log_dir_;
  TTaskState task_;
  std::mutex mutex_;
  std::vector<HostLine> host_lines_;
  // Requests added here until they are taken off AnswerQueue.
  std::vector<std::unique_ptr<TReqResp>> waiting_;
};

// The answer packet of a request.
q7sdk::Packet AnswerPacket(const TReqResp& request);
// A value of row `row`, column `name`.
std::string Cell(const q7sdk::Packet& packet, int row, const std::string& name);
double CellFloat(const q7sdk::Packet& packet, int row, const std::string& name);

}  // namespace kestrel::test
