// startDoRequest: the request writer's loop around its passes, and the
// request file it holds open for the whole run.
#include "forward/RequestWriter.h"

#include "dbf/DataDefineUnit.h"
#include "forward/RequestWriterPass.h"
#include "forward/RolePause.h"
#include "platform/Gbk.h"

namespace kestrel {

void OpenRequestFileForRun(TTaskState& task, TRequestWriter& writer) {
  TDbfOpt& file = writer.RequestFile;
  file.FileName = task.RequestFileName;
  file.Dbf = std::make_unique<TZtDBF>();
  try {
    file.Dbf->SetExclusive(false);
    file.Dbf->SetNoLockRead(true);
    OpenExchangeFile(*file.Dbf, file.FileName);
    file.Dbf->First();
  } catch (const std::exception& e) {
    // Not retried this run: every mapping then fails at its Append.
    task.HostLog(kHostLogError, GBK("打开DBF[") + file.FileName + GBK("]失败:") + e.what());
  }
  file.LastRecNo = 0;
  file.LastCount = 0;
  file.OpenFailures = 0;
}

void CloseRequestFileForRun(TRequestWriter& writer) {
  if (!writer.RequestFile.Dbf) return;
  writer.RequestFile.Dbf->Close();
  writer.RequestFile.Dbf.reset();
}

void startDoRequest(TTaskState& task, int) {
  TRequestWriter writer(task);
  OpenRequestFileForRun(task, writer);
  // A burst of requests opens each reply file once, not once a count.
  writer.AnswerCounter.KeepOpenBetweenCounts();
  writer.TargetCounter.KeepOpenBetweenCounts();
  // A request taken off the queue is written whole before the next check;
  // what is still queued at the stop stays there for the controller.
  while (!task.Stopped.load()) RequestWriterPass(task, writer);
  EndNotForwardedRun(task, writer);
  writer.AnswerCounter.LetGo();
  writer.TargetCounter.LetGo();
  CloseRequestFileForRun(writer);
}

}  // namespace kestrel
