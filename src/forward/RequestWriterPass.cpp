#include "forward/RequestWriterPass.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "common/LogMasking.h"
#include "dbf/DataDefineUnit.h"
#include "forward/AnswerTables.h"
#include "forward/ErrorAnswer.h"
#include "forward/PackError.h"
#include "forward/RequestMappings.h"
#include "forward/RolePause.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr std::uint32_t kRowErrorPauseMs = 500;
constexpr char kMaskedField[] = "password";
// A reply file's record count noted on a request may be this old: it still
// excludes everything the file held before, but the records of the last
// moment (the replies to other requests in flight), and it spares a burst of
// requests a look at the files each.
constexpr std::chrono::microseconds kReplyCountMaxAge{1000};

void LogPassError(TTaskState& task, int step, const char* message) {
  task.Log->WriteLogFmt(0, "error", "", GBK("startDoRequest 发生未知异常ErrCode=%d, ErrMsg=%s"),
                        step, message);
}

// A pause setting's milliseconds; a negative setting pauses not at all.
std::uint32_t MsOfSetting(std::int32_t setting_ms) {
  return static_cast<std::uint32_t>(std::max(setting_ms, 0));
}

// The most requests whose records go to the file in one batch.
constexpr std::size_t kRequestsPerBatch = 64;

// The row's answer layout goes to the request. Before the first record the
// request also notes the reply files' record counts, so that no record
// already there can answer it: read before the append, so that a reply the
// client writes at once is never excluded.
void PrepareRequestForRow(TTaskState& task, TRequestWriter& writer, TRequestInWriting& request,
                          TAnswerLayout layout) {
  const bool first = !request.counts_noted;
  request.counts_noted = true;
  const std::int32_t answers =
      first ? writer.AnswerCounter.Count(task.AnswerFileName, kReplyCountMaxAge) : 0;
  const std::int32_t targets =
      first ? writer.TargetCounter.Count(task.TargetFileName, kReplyCountMaxAge) : 0;
  const std::int32_t answer_generation = writer.AnswerCounter.Generation();
  const std::int32_t target_generation = writer.TargetCounter.Generation();
  const auto prepare = [&] {
    request.record->Answer = layout;
    if (!first) return;
    request.record->AnswerRecordsBefore = answers;
    request.record->TargetRecordsBefore = targets;
    request.record->AnswerGenerationBefore = answer_generation;
    request.record->TargetGenerationBefore = target_generation;
  };
  if (!request.registered) {
    prepare();
    return;
  }
  TSortedListLock lock(task.WaitingList);
  if (task.WaitingList.Holds(request.record, request.sender_id)) prepare();
}

// The columns of the row's answer; for 705 they follow the row's query_type.
TAnswerLayout AnswerLayoutOf(const TRequestMapping* mapping, std::int32_t func_no,
                             IR4UnPacker& row) {
  if (mapping == nullptr) return {true, false, nullptr};
  const std::string query_type = func_no == 705 ? row.FieldText("query_type") : "";
  return {true, true, DeclaredAnswerColumns(func_no, query_type)};
}

void RowFailed(TTaskState& task, TRequestInWriting& request, const std::exception& e) {
  request.failure = e.what();
  PauseUnlessStopped(task, kRowErrorPauseMs);
}

// The row's count for its branch and its result line. A record in the file
// counts whatever its report does.
void ReportRow(TTaskState& task, TRequestInWriting& request, std::int32_t result) {
  if (result == 0) ++request.written;
  try {
    task.AddStat(std::to_string(request.branch_no), 1, 1, TMonitorStats::kRequestWritten);
    // Through GBK(), kept: a literal would make a string of the format each row.
    task.Log->WriteLogFmt(0, "request", "", GBK("startDoRequest iRet=%d,iFuncId=%d,isendid=%d"),
                          result, request.func_no, request.sender_id);
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("请求落dbf发生错误：") + e.what());
    RowFailed(task, request, e);
  }
}

// The mapping's result, -1 also when the row could not be handled. In a
// batch (`batch` not null) a row the mapping posted waits there for its
// report; otherwise it is reported here.
void WriteRow(TTaskState& task, TRequestWriter& writer, TRequestInWriting& request,
              IR4UnPacker& row, std::vector<TRowInBatch>* batch) {
  std::int32_t result = -1;
  const TRequestMapping* mapping = nullptr;
  try {
    request.step = 2;
    mapping = FindRequestMapping(request.func_no);
    if (mapping != nullptr) request.step = mapping->WriterStep;
    PrepareRequestForRow(task, writer, request, AnswerLayoutOf(mapping, request.func_no, row));
    if (mapping != nullptr) {
      result =
          DealFunc(task, *mapping, request.sender_id, row, writer.RequestFile, &request.failure);
    } else {
      request.failure = fmt::sprintf(GBK("功能号%d没有请求映射"), request.func_no);
    }
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("请求落dbf发生错误：") + e.what());
    RowFailed(task, request, e);
    return;
  }
  if (batch != nullptr && result == 0) {
    batch->push_back({&request, mapping, result});
  } else {
    ReportRow(task, request, result);
  }
}

// Writes the batch's records; when that fails, every row in it fails with
// the error, as its mapping's post would have.
void WriteBatch(TTaskState& task, TRequestWriter& writer, std::vector<TRowInBatch>& rows) {
  try {
    writer.RequestFile.Dbf->EndAppendBatch();
  } catch (const std::exception& e) {
    for (TRowInBatch& row : rows) {
      row.result = -1;
      row.request->failure = e.what();
      task.Log->WriteLogFmt(0, "error", "", GBK("%s 发生未知异常ErrCode=%d, ErrMsg=%s"),
                            row.mapping->Name, 2, e.what());
    }
  }
  for (TRowInBatch& row : rows) ReportRow(task, *row.request, row.result);
}

// The body as log text, laid out for the log writer to mask its passwords.
const std::string& BodyLogText(TRequestWriter& writer, IR4UnPacker& body) {
  const auto* data = static_cast<const char*>(body.PackedData());
  const std::int32_t length = data != nullptr ? body.PackedLength() : 0;
  std::string& text = writer.Scratch.body_log_text;
  PacketAsLogText(std::string_view(data, static_cast<std::size_t>(std::max(length, 0))), text);
  return text;
}

// The rows of `body`, walked to its end.
std::int64_t RowsOf(IR4UnPacker& body) {
  std::int64_t rows = 0;
  for (; !body.AtEnd(); body.NextRow()) ++rows;
  return rows;
}

// The request's body ready at its first row, or null when it has none or
// has more rows than a request may have (`failure` then says why). A body of
// no more bytes than the bound cannot have more rows: each takes a byte.
Q7Ptr<IR4UnPacker> BodyWithinBound(TTaskState& task, TRequestInWriting& request) {
  const TReqResp& record = *request.record;
  const auto unpack = [&] {
    return task.Comm->GetEsbUnPacker(record.RequestData.data(), record.RequestLength());
  };
  Q7Ptr<IR4UnPacker> body = unpack();
  const std::int32_t bound = task.Config.iMaxRowsPerRequest;
  if (!body || bound <= 0 || body->PackedLength() <= bound) return body;
  const std::int64_t rows = RowsOf(*body);
  if (rows <= bound) return unpack();  // the walk used up this one's rows
  request.failure =
      fmt::sprintf(GBK("请求有%d行,超过每个请求的行数上限%d(iMaxRowsPerRequest)"), rows, bound);
  task.Log->WriteLogFmt(0, "COM", "", GBK("startDoRequest,取到请求iFuncId=%d,isendid=%d,%s"),
                        request.func_no, request.sender_id, request.failure);
  return nullptr;
}

// The unpacker holds its own copy of the body, and the answer goes back on
// the request's other tags: a waiting request need not keep the body. Done
// before the first row, while no reply can reach the request and no other
// role reads its message.
void DropRequestBody(TTaskState& task, TReqResp& record) {
  try {
    // A copy of its own size: the waiting request keeps no more than it needs.
    const std::span<const std::uint8_t> cut =
        task.Comm->WithoutBody(record.RequestData.data(), record.RequestLength());
    record.RequestData = TRequestBytes(cut.begin(), cut.end());
  } catch (const std::exception&) {
    // The whole message stays: the answer goes back on it all the same.
  }
}

// Counts the posted records as it goes, so that an error that ends the
// request still leaves the count of what reached the file. The stop ends it
// between two rows.
void WriteRows(TTaskState& task, TRequestWriter& writer, TRequestInWriting& request,
               std::vector<TRowInBatch>* batch) {
  request.step = 1;
  Q7Ptr<IR4UnPacker> body = BodyWithinBound(task, request);
  if (!body) {
    if (!request.failure.empty()) return;
    task.Log->WriteLogFmt(0, "COM", kMaskedField,
                          GBK("startDoRequest,取到请求iFuncId=%d,isendid=%d,包体为空,无法处理!"),
                          request.func_no, request.sender_id);
    request.failure = GBK("包体为空或无法解析");
    return;
  }
  DropRequestBody(task, *request.record);
  task.Log->WriteLogFmt(0, "COM", kMaskedField,
                        GBK("startDoRequest,取到请求iFuncId=%d,isendid=%d,Msg=%s,请求队列长度=%d"),
                        request.func_no, request.sender_id, BodyLogText(writer, *body),
                        task.RequestQueue.Count());
  if (body->AtEnd()) request.failure = GBK("请求没有数据行");
  for (; !body->AtEnd(); body->NextRow()) {
    if (task.Stopped.load()) {
      request.failure = GBK("任务正在停止");
      return;
    }
    WriteRow(task, writer, request, *body, batch);
    PauseUnlessStopped(task, MsOfSetting(task.Config.iReqSendedWait));
  }
}

// A run of requests answered with an error because they could not be
// forwarded is reported when it starts and when it ends, not request by
// request; each answer and the "error" log say why.
void AnswerNotForwarded(TTaskState& task, TRequestWriter& writer, TReqResp* record,
                        const std::string& reason) {
  if (writer.NotForwardedInARow++ == 0) {
    task.HostLog(kHostLogError, GBK("请求无法转发,开始以错误应答"));
  }
  QueueErrorAnswer(task, std::unique_ptr<TReqResp>(record), kNotForwardedErrorNo,
                   GBK("请求未能转发:") + reason);
}

// After the rows: a registered request with a record waits for its reply;
// every other one is answered here with the error that says why it was not
// forwarded, since no reply can ever reach it.
void AnswerIfNotForwarded(TTaskState& task, TRequestWriter& writer,
                          const TRequestInWriting& request) {
  if (request.registered) {
    if (request.written > 0) {
      EndNotForwardedRun(task, writer);
      return;
    }
    TSortedListLock lock(task.WaitingList);
    if (!task.WaitingList.Holds(request.record, request.sender_id))
      return;  // the reply side has it
    task.WaitingList.Remove(false, request.sender_id);
  }
  AnswerNotForwarded(task, writer, request.record,
                     !request.registered
                         ? fmt::sprintf(GBK("SenderID%d已有请求在等待应答"), request.sender_id)
                         : request.failure);
}

}  // namespace

void EndNotForwardedRun(TTaskState& task, TRequestWriter& writer) {
  const std::int32_t n = writer.NotForwardedInARow;
  if (n == 0) return;
  task.HostLog(kHostLogError,
               GBK("请求恢复转发,此前") + std::to_string(n) + GBK("个请求未能转发,已以错误应答"));
  writer.NotForwardedInARow = 0;
}

int WriteRequests(TTaskState& task, TRequestWriter& writer, const std::vector<TReqResp*>& records) {
  std::vector<TRequestInWriting>& requests = writer.Scratch.requests;
  std::vector<TRowInBatch>& rows = writer.Scratch.rows;
  requests.clear();
  rows.clear();
  for (TReqResp* record : records) {
    TRequestInWriting& request = requests.emplace_back(
        TRequestInWriting{record, record->FuncNo, record->SenderId, record->BranchNo, false});
    TSortedListLock lock(task.WaitingList);
    request.registered = task.WaitingList.Holds(record, record->SenderId);
  }
  // Without a pause after each row, the rows' records go to the file in one
  // append; a pause bounds the rate at which single records reach the client.
  TZtDBF* dbf = writer.RequestFile.Dbf.get();
  const bool batched =
      MsOfSetting(task.Config.iReqSendedWait) == 0 && dbf != nullptr && dbf->Active();
  if (batched) dbf->BeginAppendBatch();
  for (TRequestInWriting& request : requests) {
    try {
      WriteRows(task, writer, request, batched ? &rows : nullptr);
    } catch (const std::exception& e) {
      LogPassError(task, request.step, e.what());
      request.failure = e.what();
    }
  }
  if (batched) WriteBatch(task, writer, rows);
  int written = 0;
  for (TRequestInWriting& request : requests) {
    written += request.written;
    try {
      AnswerIfNotForwarded(task, writer, request);
    } catch (const std::exception& e) {
      LogPassError(task, request.step, e.what());  // the error answer could not be built
    }
  }
  return written;
}

int WriteRequest(TTaskState& task, TRequestWriter& writer, TReqResp* record) {
  return WriteRequests(task, writer, {record});
}

void RequestWriterPass(TTaskState& task, TRequestWriter& writer) {
  std::vector<TReqResp*>& taken = writer.Scratch.taken;
  taken.clear();
  try {
    // Without pacing, what is queued is written together, a batch at most.
    const std::size_t most = MsOfSetting(task.Config.iReqSendedWait) == 0 ? kRequestsPerBatch : 1;
    while (taken.size() < most) {
      TReqResp* request = task.RequestQueue.Pop();
      if (request == nullptr) break;
      taken.push_back(request);
    }
    // The monitor shows the length last reported: once a pass, after its pops.
    task.AddStat("", 0, task.RequestQueue.Count(), TMonitorStats::kRequestQueueLength);
  } catch (const std::exception& e) {
    LogPassError(task, 0, e.what());
  }
  if (taken.empty()) {
    // A request, or the stop, ends the pause early. A pause that runs out
    // leaves the reply files to the client.
    const std::uint32_t pause = MsOfSetting(task.Config.iNoReqWait);
    if (!task.RequestQueue.WaitForItem(pause > 0 ? std::chrono::milliseconds(pause)
                                                 : kRoleIdleWait)) {
      writer.AnswerCounter.LetGo();
      writer.TargetCounter.LetGo();
    }
    return;
  }
  WriteRequests(task, writer, taken);
  if (MsOfSetting(task.Config.iReqSendedWait) == 0 && task.RequestQueue.Count() == 0) {
    platform::SleepMs(kGatherPauseMs);
  }
}

}  // namespace kestrel
