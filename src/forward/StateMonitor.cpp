#include "forward/StateMonitor.h"

#include "common/Trim.h"
#include "forward/DayFileSizeWatch.h"
#include "forward/RolePause.h"
#include "platform/Gbk.h"

namespace kestrel {

void CheckConnection(TTaskState& task) {
  std::string text;
  bool ok = false;
  if (task.Comm) {
    ok = task.Comm->ReConnect(text, 1);
  } else {
    text = GBK("没有建立连接");
  }
  if (!ok) {
    task.HostLog(kHostLogError, GBK("Q7连接断开：") + text);
  } else if (!TrimView(text).empty()) {
    // Success with any other text still goes out at error level.
    const bool restored = text.find(GBK("连接成功")) != std::string::npos;
    task.HostLog(restored ? kHostLogProgress : kHostLogError, GBK("Q7连接：") + text);
  }
}

void StateMonitor(TTaskState& task, int) {
  TDayFileSizeWatch day_files;
  while (task.RolesGoOn()) {
    CheckConnection(task);
    day_files.Check(task);
    PauseUnlessStopped(task, kStateCheckPauseMs);
  }
}

}  // namespace kestrel
