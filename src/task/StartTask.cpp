// Start-up, run by thread 1 before the request writer.
#include <fmt/printf.h>

#include <string>

#include "config/ConfigError.h"
#include "config/TaskConfig.h"
#include "db/BusinessDate.h"
#include "db/ReferenceData.h"
#include "dbf/DataDefineUnit.h"
#include "forward/ReplyReaders.h"
#include "forward/RequestIntake.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "task/HostLog.h"
#include "task/TaskError.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

// The host must run at least this many worker threads for the task; the
// database's own count is checked against six separately.
constexpr long kHostThreadsNeeded = 3;

// A database that refused the settings is not asked again at once: the start
// fails only after this pause (as a failing statement does elsewhere), so that
// a host that starts the task again right away does not hammer it. The stop
// message ends the pause.
constexpr std::uint32_t kDatabaseErrorPauseMs = 3000;
constexpr std::uint32_t kPauseStepMs = 100;

void LoadSettingsOrPause(TRedirectTran& task) {
  try {
    LoadTaskConfig(task.Config, *task.HostRecord);
  } catch (const ConfigError&) {
    const std::uint32_t start = platform::GetTickCount();
    while (!task.Stopped && platform::TicksSince(start) < kDatabaseErrorPauseMs) {
      WaitWithMessages(kPauseStepMs);
    }
    throw;
  }
}

}  // namespace

// The request records that the batch-order client has not executed yet may
// still be answered, after new requests with their sender ids were written.
void TRedirectTran::LearnStaleSenders() {
  TStaleSenders stale = TStaleSenders::Learn(RequestFileName);
  if (stale.Count() > 0) {
    const std::string line = fmt::sprintf(
        GBK("重启前的%d条请求记录尚未执行,其%d个SenderID的新请求在其回报到达前以错误应答"),
        stale.RecordsLearned(), stale.Count());
    Log->WriteLog(line, "COM");
    HostLog(kHostLogProgress, line);
  }
  RefuseStaleSenders(*this, std::move(stale));
}

void TRedirectTran::NoteReplyFilesAtStart() {
  AnswerAtStart = ReplyFileAtStart(AnswerFileName, AnswerGenerations);
  TargetAtStart = ReplyFileAtStart(TargetFileName, TargetGenerations);
}

void TRedirectTran::StartTask() {
  try {
    ReleaseHeldItems(*this);
    if (!Comm) Comm = NewComm();

    LoadSettingsOrPause(*this);
    // A value stored past what the dialog can set (kestrel-db once took any)
    // is used at its nearest bound.
    std::string moved;
    for (const std::string& text : ClampTaskConfig(Config))
      moved += (moved.empty() ? "" : ", ") + text;
    if (!moved.empty()) {
      Log->WriteLog(GBK("设置值超出范围,按最近的界限使用:") + moved, "COM");
    }
    if (Config.ARIP.empty() || Config.ARPort == 0) throw TTaskError(GBK("请配置AR连接参数！"));
    CheckScrambleKeys(Config);

    const long threads = AskHostThreadCount(*HostRecord);
    if (threads < kHostThreadsNeeded) {
      throw TTaskError(
          GBK("当前需要的线程数:(") + std::to_string(kHostThreadsNeeded) + GBK(")大于总线程数:(") +
          std::to_string(threads) +
          GBK("),请到[W9]->[系统管理]->[转换机]->[转换机任务维护]界面配置对应线程数!"));
    }

    // Before the login: a task that finds its folders taken must not take
    // the AR server's requests either.
    folder_claim_.Claim({Config.RequestFileDire, Config.ResponseFileDire, Config.BDFileDire},
                        TaskNo);

    const std::string address = Config.ARIP + ":" + std::to_string(Config.ARPort);
    HostLog(kHostLogProgress, GBK("开始连接：") + address);
    std::string error_text;
    if (!Comm->Connect(address, "", error_text)) throw TTaskError(GBK("AR连接失败：") + error_text);
    HostLog(kHostLogProgress, GBK("AR连接成功"));

    BusinessDate = static_cast<std::uint32_t>(GetBusinessDate(*Resources));

    if (!platform::DirectoryExists(Config.RequestFileDire)) {
      platform::ForceDirectories(Config.RequestFileDire);
    }
    const auto date = static_cast<std::int32_t>(BusinessDate);
    RequestFileName = ExchangeFilePath(Config.RequestFileDire, kRequestFileName, date);
    AnswerFileName = ExchangeFilePath(Config.ResponseFileDire, kAnswerFileName, date);
    TargetFileName = ExchangeFilePath(Config.BDFileDire, kTargetFileName, date);
    AnswerSeen = false;

    EnsureRequestFile(RequestFileName);
    LearnStaleSenders();
    NoteReplyFilesAtStart();
    CheckThreadCount(*HostRecord);
    LoadPriceTypes(PriceTypes, *HostRecord);
    Log->WriteLogFmt(0, "COM", "", GBK("查询到%d条价格类型转换信息"), PriceTypes.Count());
    HostLog(kHostLogProgress, GBK("初始化完毕"));
  } catch (...) {
    throw TTaskError(GBK("初始化失败：") + CurrentErrorMessage());
  }
}

}  // namespace kestrel
