#include "forward/AnswerSender.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "common/LogMasking.h"
#include "forward/RolePause.h"
#include "messaging/MessagingError.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Heap.h"

namespace kestrel {
namespace {

// The monitor's columns of answers sent and of errors answered.
constexpr std::uint8_t kAnswersColumn = 2;
constexpr std::uint8_t kErrorsColumn = 3;

// The "Send" line is written before the send; this one says that the answer
// never left, so that the day's reconciliation counts it as not sent.
void LogNotSent(TTaskState& task, const TReqResp& request, const std::string& reason) {
  task.Log->WriteLogFmt(0, "COM", "", GBK("Send营业部号[%d]SenderID[%d]功能号[%d]应答发送失败:%s"),
                        request.BranchNo, request.SenderId, request.FuncNo, reason);
}

}  // namespace

void ReleaseRequest(TTaskState& task, std::unique_ptr<TReqResp> request) {
  if (request->Admitted) task.Unanswered.fetch_sub(1);
  try {
    if (request->Packer) request->Packer->ReleaseData(request->Packer->PackedData());
  } catch (const std::exception&) {
    // The request goes all the same; the packer's bytes go with the packer.
  }
}

TAnswerSender::~TAnswerSender() {
  try {
    if (front_tried_ && !pending_.empty()) {
      LogNotSent(task_, *pending_.front(), GBK("任务停止时应答仍未发出"));
    }
  } catch (const std::exception&) {
    // The log is gone with the task.
  }
  for (std::unique_ptr<TReqResp>& request : pending_) ReleaseRequest(task_, std::move(request));
  try {
    EndKeptRun();
    EndDroppedRun();
  } catch (const std::exception&) {
    // The host log is gone with the task.
  }
}

TAnswerSender::Outcome TAnswerSender::Send(TReqResp& request) {
  try {
    if (!front_tried_) {
      PacketAsLogText(std::string_view(reinterpret_cast<const char*>(request.AnswerData.data()),
                                       request.AnswerData.size()),
                      log_text_);
      task_.Log->WriteLogFmt(0, "COM", "", GBK("Send营业部号[%d]SenderID[%d]功能号[%d]应答:%s"),
                             request.BranchNo, request.SenderId, request.FuncNo, log_text_);
    }
    if (!task_.Comm) throw std::runtime_error(GBK("没有建立连接"));
    task_.Comm->SendAnswer(request.RequestData.data(), request.RequestLength(),
                           request.AnswerData.data(), request.AnswerLength(), request.ErrorCode);
  } catch (const SendRefused& e) {
    if (!task_.Comm->IsUsable()) return DropWithConnection(request, e.what());
    if (kept_in_run_++ == 0) {
      task_.HostLog(kHostLogError, GBK("应答发送受阻,连接仍在,应答保留待发:") + e.what());
    }
    return Outcome::kKept;
  } catch (const std::exception& e) {
    // No connection any more (the stop has closed it): lost with it.
    if (!task_.Comm || !task_.Comm->IsUsable()) return DropWithConnection(request, e.what());
    // Not the connection's refusal: this answer itself cannot be sent.
    task_.HostLog(kHostLogError, GBK("发送应答时发生错误：") + e.what());
    LogNotSent(task_, request, e.what());
    return Outcome::kDropped;
  }
  EndDroppedRun();
  const std::string branch = std::to_string(request.BranchNo);
  if (request.IsError != 0) {
    task_.AddStat(branch, kErrorsColumn, 1, TMonitorStats::kCountOnly);
  } else {
    task_.AddStat(branch, kAnswersColumn, 1, TMonitorStats::kAnswerSent);
  }
  return Outcome::kSent;
}

TAnswerSender::Outcome TAnswerSender::DropWithConnection(const TReqResp& request,
                                                         const std::string& reason) {
  if (dropped_in_run_++ == 0) dropped_reason_ = reason;
  LogNotSent(task_, request, reason);
  return Outcome::kDropped;
}

void TAnswerSender::EndKeptRun() {
  const std::int32_t n = kept_in_run_;
  if (n == 0 || !pending_.empty()) return;
  task_.HostLog(kHostLogError, GBK("应答恢复发送,此前连续") + std::to_string(n) +
                                   GBK("次发送失败,保留的应答均已发出"));
  kept_in_run_ = 0;
}

void TAnswerSender::EndDroppedRun() {
  const std::int32_t n = dropped_in_run_;
  if (n == 0) return;
  task_.HostLog(kHostLogError, GBK("发送应答时发生错误：") + dropped_reason_ + GBK(",连接断开,") +
                                   std::to_string(n) + GBK("个应答未能发送"));
  dropped_in_run_ = 0;
  dropped_reason_.clear();
}

int TAnswerSender::SendPass(int* step) {
  int ignored = 0;
  int& at = step != nullptr ? *step : ignored;
  int sent = 0;
  at = 0;
  if (pending_.empty()) {
    // Everything queued at once, so that the matcher pushing more does not
    // meet this thread at the queue's lock answer by answer.
    // What a pass that ran out of memory left is handed over first.
    if (taken_.empty()) task_.AnswerQueue.PopAll(taken_);
    for (; !taken_.empty(); taken_.pop_front()) pending_.emplace_back(taken_.front());
  }
  // The ones taken and not yet sent count as still queued.
  const int left = std::max(static_cast<int>(pending_.size()) - 1, 0) + task_.AnswerQueue.Count();
  task_.AddStat("", kAnswersColumn, left, TMonitorStats::kAnswerQueueLength);
  at = 1;
  while (!pending_.empty()) {
    at = 2;
    const Outcome outcome = Send(*pending_.front());
    at = 3;
    if (outcome == Outcome::kKept) {
      front_tried_ = true;
      break;
    }
    front_tried_ = false;
    ReleaseRequest(task_, std::move(pending_.front()));
    pending_.pop_front();
    if (outcome == Outcome::kSent) ++sent;
  }
  EndKeptRun();
  if (sent > 0) last_sent_at_ = platform::GetTickCount();
  ReturnMemoryAfterBacklog();
  return sent;
}

void TAnswerSender::ReturnMemoryAfterBacklog() {
  const std::int32_t unanswered = task_.Unanswered.load();
  if (unanswered > backlog_peak_) {
    backlog_peak_ = unanswered;
    trimmed_at_ = unanswered;
  }
  bool trim = false;
  if (backlog_peak_ >= kTrimmedBacklog && unanswered <= trimmed_at_ - backlog_peak_ / 10) {
    // Every tenth of the backlog answered: what the drain freed goes back
    // while the drain goes on, instead of the drain's own memory (replies,
    // answers, log lines) coming on top of it.
    trim = true;
    trim_when_quiet_ = true;
    trimmed_at_ = unanswered;
    if (unanswered <= backlog_peak_ / 10) backlog_peak_ = unanswered;  // the next counts afresh
  } else if (trim_when_quiet_ && pending_.empty() &&
             platform::TicksSince(last_sent_at_) >= kQuietBeforeTrimMs) {
    trim = true;
    trim_when_quiet_ = false;
  }
  if (!trim) return;
  platform::ReturnFreeHeapMemory();
  ++memory_returns_;
}

void startDoResponse(TTaskState& task, int) {
  TAnswerSender sender(task);
  while (task.RolesGoOn()) {
    int step = 0;
    try {
      if (sender.SendPass(&step) > 0) {
        platform::SleepMs(kGatherPauseMs);
      } else if (sender.Kept() > 0) {
        PauseUnlessStopped(task, TAnswerSender::kRetryPauseMs);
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
