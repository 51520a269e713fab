// TTaskState: what the task controller shares with its worker roles and the
// receive handler. The controller (task/U_Main) owns one and adds the window,
// the host record and the thread counter; the roles of the forwarding path
// (intake, request writer, reply readers, matcher, answer sender, state
// monitor) take only this, so that each can be driven on its own in tests.
// What only one role uses lives in that role's own object (TRequestWriter,
// TReplyReader, TMarkFiles, TAnswerSender, TDayFileSizeWatch), not here.
//
// Thread safety: every member is shared between threads, and says how:
// - guarded by the waiting list's lock (GUARDED_BY, checked by clang's
//   analysis), as is every call of WaitingList itself;
// - locking inside: the queues, the reply-file generations, the log, the
//   monitor's statistics and the connection (which sends, reconnects and
//   delivers from several threads);
// - atomic: the counters and the flags, polled without locks;
// - set before the roles that read them begin, and only read afterwards:
//   Log, TaskNo, Monitor and HostLogSink by the controller before its first
//   run; Comm, Config, PriceTypes, BusinessDate, the three file names and
//   the reply files at start by start-up on thread 1 before Started is set
//   (Comm and Config before the connection can deliver a request). Comm is
//   released only at rest, when no run is on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/MyQueue.h"
#include "common/OrderList.h"
#include "common/U_WriteLog.h"
#include "config/TaskConfig.h"
#include "db/ReferenceData.h"
#include "dbf/DataDefineUnit.h"
#include "forward/ReqResp.h"
#include "forward/ResponseData.h"
#include "forward/StaleSenders.h"
#include "forward/WaitingList.h"
#include "host/HostContract.h"
#include "messaging/U_Q7Communication.h"
#include "monitor/MonitorStats.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

struct TReplyFileAtStart {
  std::int32_t generation = 0;
  std::int32_t records = 0;  // 0 when there was no file
};

struct TTaskState {
  TTaskState() = default;
  TTaskState(const TTaskState&) = delete;
  TTaskState& operator=(const TTaskState&) = delete;

  std::unique_ptr<TZtWriteLog> Log;  // set before the roles
  std::unique_ptr<TQ7Comm> Comm;     // set before the roles

  TMyQueue<TReqResp> RequestQueue;     // accepted, waiting to be written
  TMyQueue<TReqResp> AnswerQueue;      // answer ready to be sent
  TMyQueue<TResponseData> ReplyQueue;  // reply records waiting to be matched
  TWaitingList WaitingList;
  // Sender ids whose request records of an earlier run still wait for their
  // replies: intake refuses them until the matcher has counted those in.
  TStaleSenders StaleSenders GUARDED_BY(WaitingList);
  TStrOrderList<TPriceType> PriceTypes;  // set before the roles; owns its records

  // Requests admitted at intake and not yet answered (the answer sender
  // releases them, or the stop does); Config.iMaxWaiting caps it.
  std::atomic<std::int32_t> Unanswered{0};
  // Receive handler: requests refused in a row because the cap was reached.
  std::atomic<std::int32_t> OverCapInARow{0};

  std::atomic<bool> Started{false};
  std::atomic<bool> Stopped{false};
  std::atomic<bool> WriterEnded{false};
  std::atomic<bool> AnswerSeen{false};  // the client acknowledged a target request
  // Start-up failed after the login: intake answers every request at once as
  // not forwarded, until the connection closes.
  std::atomic<bool> StartFailed{false};
  // Set before the roles.
  std::uint32_t BusinessDate = 0;
  std::int32_t TaskNo = 0;
  TConfig Config;

  // Set before the roles; not owned; statistics go nowhere when unset.
  TMonitorStats* Monitor = nullptr;

  // The files each reply-file path has named, shared by the readers, the
  // matcher and the writer's counters.
  TReplyFileGenerations AnswerGenerations, TargetGenerations;
  // Each reply file as start-up found it, before the run wrote any request:
  // no record up to that count in that file can be a reply to a request of
  // this run (each notes a count at least as high), so the readers look at
  // those records after the newer ones. Set before the roles.
  TReplyFileAtStart AnswerAtStart, TargetAtStart;
  std::string RequestFileName, AnswerFileName, TargetFileName;  // set before the roles

  // The host-log line (kHostLogProgress or kHostLogError); the controller sends it
  // to the host window, tests collect it. Unset: dropped. Set before the roles.
  std::function<void(int level, const std::string& text)> HostLogSink;

  void HostLog(int level, const std::string& text) const {
    if (HostLogSink) HostLogSink(level, text);
  }
  void AddStat(const std::string& branch, std::uint8_t column, std::int32_t amount,
               std::int32_t kind) const {
    if (Monitor != nullptr) Monitor->AddStat(branch, column, amount, kind);
  }
  // True while the roles of threads 2 to 6 must go on.
  bool RolesGoOn() const { return !Stopped.load() && !WriterEnded.load(); }
  // After Stopped or WriterEnded is set: the roles waiting on their queues
  // look at the flags at once.
  void WakeRoles() {
    RequestQueue.Wake();
    ReplyQueue.Wake();
    AnswerQueue.Wake();
  }
};

}  // namespace kestrel
