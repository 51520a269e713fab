#include "forward/AnswerSender.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "common/LogMasking.h"
#include "forward/Roles.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {

// The monitor's columns of answers sent and of errors answered.
constexpr std::uint8_t kAnswersColumn = 2;
constexpr std::uint8_t kErrorsColumn = 3;

}  // namespace

void SendAnswerOf(TTaskState& task, TReqResp& request) {
  try {
    task.Log->WriteLogFmt(
        0, "COM", "", GBK("Send营业部号[%d]SenderID[%d]功能号[%d]应答:%s"), request.BranchNo,
        request.SenderId, request.FuncNo,
        PacketAsLogText(std::string_view(reinterpret_cast<const char*>(request.AnswerData.data()),
                                         request.AnswerData.size())));
    if (!task.Comm) throw std::runtime_error(GBK("没有建立连接"));
    task.Comm->SendAnswer(request.RequestData.data(), request.RequestLength(),
                          request.AnswerData.data(), request.AnswerLength(), request.ErrorCode);
    const std::string branch = std::to_string(request.BranchNo);
    if (request.IsError != 0) {
      task.AddStat(branch, kErrorsColumn, 1, TMonitorStats::kCountOnly);
    } else {
      task.AddStat(branch, kAnswersColumn, 1, TMonitorStats::kAnswerSent);
    }
  } catch (const std::exception& e) {
    task.HostLog(kHostLogError, GBK("发送应答时发生错误：") + e.what());
  }
}

void ReleaseRequest(std::unique_ptr<TReqResp> request) {
  try {
    if (request->Packer) request->Packer->ReleaseData(request->Packer->PackedData());
  } catch (const std::exception&) {
    // The request goes all the same; the packer's bytes go with the packer.
  }
}

int SendQueuedAnswers(TTaskState& task, int* step) {
  int ignored = 0;
  int& at = step != nullptr ? *step : ignored;
  int sent = 0;
  at = 0;
  // Everything queued at once, so that the matcher pushing more does not
  // meet this thread at the queue's lock answer by answer; the ones taken
  // and not yet sent count as still queued.
  std::deque<TReqResp*> taken;
  task.AnswerQueue.PopAll(taken);
  std::vector<std::unique_ptr<TReqResp>> requests(taken.begin(), taken.end());
  const int left = std::max(static_cast<int>(requests.size()) - 1, 0) + task.AnswerQueue.Count();
  task.AddStat("", kAnswersColumn, left, TMonitorStats::kAnswerQueueLength);
  at = 1;
  for (std::unique_ptr<TReqResp>& request : requests) {
    at = 2;
    SendAnswerOf(task, *request);
    at = 3;
    ReleaseRequest(std::move(request));
    ++sent;
  }
  return sent;
}

void startDoResponse(TTaskState& task, int) {
  while (task.RolesGoOn()) {
    int step = 0;
    try {
      if (SendQueuedAnswers(task, &step) > 0) {
        platform::SleepMs(kGatherPauseMs);
      } else {
        task.AnswerQueue.WaitForItem(kRoleIdleWait);
      }
    } catch (const std::exception& e) {
      task.Log->WriteLogFmt(
          0, "error", "", GBK("startDoResponse 发生未知异常ErrCode=%d, ErrMsg=%s"), step, e.what());
    }
  }
}

}  // namespace kestrel
