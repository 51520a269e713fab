#include "forward/ReplyMatching.h"

#include <stdexcept>
#include <string>

#include "dbf/DataDefineUnit.h"
#include "forward/AnswerTables.h"
#include "forward/PackError.h"
#include "forward/ProcessedMarks.h"
#include "forward/Roles.h"
#include "host/ztTranCommon.h"
#include "messaging/Q7SDK.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

constexpr std::uint32_t kMatcherIdlePauseMs = 100;

std::vector<std::uint8_t> CopyPacket(IR4Packer& packer) {
  const auto* data = static_cast<const std::uint8_t*>(packer.PackedData());
  const std::int32_t length = packer.PackedLength();
  if (data == nullptr || length <= 0) return {};
  return std::vector<std::uint8_t>(data, data + length);
}

void OpenMarkFile(TTaskState& task, TZtDBF& dbf, const std::string& path) {
  try {
    OpenExchangeFile(dbf, path);
    dbf.First();
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("打开DBF[") + path + GBK("]失败:") + e.what());
  }
}

// The object was left wherever its last mark was written, possibly past the
// end of a file it opened empty, with a blank buffer: re-read the header and
// the current record first, so that marking that record writes it as it
// stands now.
void Mark(TTaskState& task, TZtDBF& dbf, std::int32_t rec_no, const std::string& mark) {
  if (dbf.Active()) {
    try {
      dbf.Refresh();
    } catch (const std::exception&) {
      // The mark reports its own failure.
    }
  }
  MarkProcessed(dbf, rec_no, mark, *task.Log);
}

// A record that the reader read before the matcher marked it comes again
// after its request was answered; its X stays.
bool MarkedAlready(TZtDBF& dbf, std::int32_t rec_no) {
  if (!dbf.Active()) return false;
  try {
    dbf.Go(rec_no);
    return IsProcessedMark(dbf.FieldByName(kMarkColumn).AsString());
  } catch (const std::exception&) {
    return false;  // the mark below reports what is wrong
  }
}

void LogReply(TTaskState& task, const std::string& format, const TResponseData& reply) {
  task.Log->WriteLogFmt(0, "Deal", "", format, reply.SendId, reply.RecNum, reply.ErrorCode,
                        reply.ErrorMessage);
}

// Hands the request to the answer sender; it is not touched afterwards.
void HandOver(TTaskState& task, TReqResp& request) {
  task.WaitingList.Remove(false, request.SenderId);
  task.AnswerQueue.Push(&request);
}

// The reply's error code answers the request at once; rows already added to
// the request's packer are dropped with it.
void AnswerWithError(TTaskState& task, TReqResp& request, const TResponseData& reply) {
  Q7Ptr<IR4Packer> packer = TQ7Comm::NewPacker();
  PackError(*packer, reply.ErrorCode, reply.ErrorMessage);
  request.AnswerData = CopyPacket(*packer);
  packer->ReleaseData(packer->PackedData());
  request.IsError = 1;
  HandOver(task, request);
}

void AddRow(TTaskState& task, TReqResp& request, const TResponseData& reply) {
  if (request.ExpectedCount == 0) {
    FinishAnswer(task, request);  // an answer without rows
    return;
  }
  if (const TAnswerColumns* columns = AnswerColumnsFor(request.FuncNo, reply)) {
    if (!request.Packer) throw std::runtime_error("request without an answer packer");
    AppendAnswerRow(*request.Packer, *columns, reply);
  }
  if (request.ReceivedCount == request.ExpectedCount) FinishAnswer(task, request);
}

}  // namespace

void OpenMarkFiles(TTaskState& task, TMarkFiles& files) {
  OpenMarkFile(task, files.Answer, task.AnswerFileName);
  OpenMarkFile(task, files.Target, task.TargetFileName);
}

void FinishAnswer(TTaskState& task, TReqResp& request) {
  if (!request.Packer) throw std::runtime_error("request without an answer packer");
  FinishPacket(*request.Packer);
  request.AnswerData = CopyPacket(*request.Packer);
  HandOver(task, request);
}

void MatchReply(TTaskState& task, TMarkFiles& files, std::unique_ptr<TResponseData> reply) {
  TSortedListLock lock(task.WaitingList);
  TOrderList<TReqResp>::Node* node = nullptr;
  // A request that the writer has not written yet (no answer packer) cannot
  // have a reply: a record with its sender id is left over from earlier, and
  // taking it would hand the request on while it is still queued for writing.
  if (!task.WaitingList.Find(node, reply->SendId) || !node->data->Packer) {
    LogReply(task, GBK("未匹配到isendid=[%d]的回报行号=[%d],error_code=[%d],error_msg=[%s]"),
             *reply);
    TZtDBF& own_file = reply->FromTargetFile ? files.Target : files.Answer;
    if (!MarkedAlready(own_file, reply->RecNum)) Mark(task, own_file, reply->RecNum, kMarkUnusable);
    return;
  }
  TReqResp& request = *node->data;
  request.ErrorCode = reply->ErrorCode;
  request.ExpectedCount = reply->AnswerCount;
  if (!request.SeenRecNums.insert(std::to_string(reply->RecNum)).second) return;  // counted before
  LogReply(task, GBK("匹配到isendid=[%d]的回报行号为RecNum=[%d],error_code=[%d],error_msg=[%s]"),
           *reply);
  ++request.ReceivedCount;

  if (reply->ErrorCode != 0) {
    Mark(task, files.Answer, reply->RecNum, kMarkHandled);
    AnswerWithError(task, request, *reply);
    return;
  }
  Mark(task, RepliesInTargetFile(request.FuncNo) ? files.Target : files.Answer, reply->RecNum,
       kMarkHandled);
  AddRow(task, request, *reply);
}

bool MatchQueuedReplies(TTaskState& task, TMarkFiles& files) {
  bool any = false;
  try {
    while (TResponseData* popped = task.ReplyQueue.Pop()) {
      any = true;
      MatchReply(task, files, std::unique_ptr<TResponseData>(popped));
    }
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("回报数据匹配时出错：") + e.what());
  }
  return any;
}

void MatchReplies(TTaskState& task, int) {
  TMarkFiles files;
  OpenMarkFiles(task, files);
  while (task.RolesGoOn()) {
    if (!MatchQueuedReplies(task, files)) WaitWithMessages(kMatcherIdlePauseMs);
  }
}

}  // namespace kestrel
