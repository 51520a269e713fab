// The simulated batch-order client: polls the request file, executes each
// record it has not executed yet (CLBZ blank), appends the replies to the
// answer and target files and notes the record as executed in its CLBZ.
// Reads take no lock (as the task reads); appends lock the whole lock area,
// as every writer of these files does. The records a poll finds are executed
// in batches (of 32 at most): every target reply of the batch is appended under one take
// of the lock, then every answer reply, then the CLBZ notes, so that the
// simulator keeps up with a fast task.
//
// Thread safety: one thread owns a client and its files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbf/ZtDBF.h"
#include "norv/Accounts.h"
#include "norv/BatchWriter.h"
#include "norv/ReplyGenerator.h"
#include "norv/RequestRecord.h"

namespace kestrel::norv {

struct TNorvSettings {
  std::string RequestFile;
  std::string AnswerFile;
  std::string TargetFile;
  TExecutionContext Context;
  std::uint32_t LockTimeoutMs = TZtDBF::kDefaultLockTimeout;
  bool Verbose = false;
};

struct TNorvStats {
  std::map<std::string, std::int64_t> ExecutedByQueryType;
  std::int64_t Executed = 0;
  std::int64_t ErrorReplies = 0;  // refusals and error=... accounts
  std::int64_t AnswerRecords = 0;
  std::int64_t TargetRecords = 0;
  std::int64_t UnreadableRecords = 0;
};

class TNorvClient {
 public:
  // How the client waits while it holds a reply record's lock; false ends the
  // wait early (a stop signal). Tests replace it.
  using Pause = std::function<bool(std::uint32_t ms)>;

  // Creates the reply files when they are missing (std::runtime_error when it
  // cannot). The request file may appear later.
  TNorvClient(TNorvSettings settings, Pause pause);

  // One poll: executes every new record. Returns how many it executed. Raises
  // the engine's errors of the reply files (the next poll resumes where the
  // failure stopped); a request record that cannot be read is counted and
  // skipped.
  int Poll();

  bool RequestFileOpen() const { return request_.Active(); }
  // The request file's records not yet executed; 0 while it is not there.
  std::int64_t Unexecuted();
  const TNorvStats& Stats() const { return stats_; }
  // "executed 12 request records (0: 5, 4: 2, ...), ..." for the end of a run.
  std::string Summary() const;

 private:
  struct TPending {
    TRequestRecord Request;
    TExecution Execution;
    std::int32_t FirstTarget = 0;  // record numbers of its first replies, 0 for none
    std::int32_t FirstAnswer = 0;
  };
  // Executed records whose replies are being written; kept when a write fails
  // (a lock time-out), so the next poll goes on with the step that failed and
  // nothing is written twice.
  struct TBatch {
    std::vector<TPending> Records;
    bool TargetWritten = false;
    bool AnswerWritten = false;
  };

  bool OpenRequestFile();
  void SkipExecutedRecords();
  void ReadNextRecord();
  void FinishBatch();
  void AppendReplies(TZtDBF& file, TBatchWriter& writer, bool answer_file);
  std::string ReplyImage(TZtDBF& file, const TReplyRecord& record, bool answer_file);
  void Report(const TPending& done);
  void HoldRecordLock(TZtDBF& file, std::int32_t rec_no, std::uint32_t ms);

  TNorvSettings settings_;
  Pause pause_;
  TZtDBF request_;
  TZtDBF answer_;
  TZtDBF target_;
  // Each once its file is open.
  std::unique_ptr<TBatchWriter> request_writer_;
  std::unique_ptr<TBatchWriter> answer_writer_;
  std::unique_ptr<TBatchWriter> target_writer_;
  std::int32_t next_ = 1;  // the next request record to look at
  TBatch batch_;
  TNorvStats stats_;
};

}  // namespace kestrel::norv
