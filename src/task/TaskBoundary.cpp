// The exported entry points' bodies as the host calls them. With the static
// runtime of the Windows library an exception cannot unwind into the host's
// frames (it ends the host, and every other task it runs, with ours), so
// nothing leaves here as one: both builds report what went wrong as a
// host-log line at level 6, the way a failed start-up is reported.
#include <exception>
#include <string>

#include "platform/Gbk.h"
#include "task/HostLog.h"
#include "task/TaskEntry.h"
#include "task/TaskError.h"
#include "task/U_Main.h"

namespace kestrel {
namespace {

// The line itself may fail (no memory, a host window gone): then only the
// result tells the host.
void TryHostLog(const TTaskRecord* record, const std::string& text) noexcept {
  try {
    SendHostLog(record, kHostLogError, text);
  } catch (...) {
  }
}

}  // namespace

std::int32_t InitTaskForHost(TTaskRecord* record) noexcept {
  if (record == nullptr) return 0;
  try {
    return InitTask(record);
  } catch (...) {
    std::string message;
    try {
      message = GBK("初始化失败:") + CurrentErrorMessage();
    } catch (...) {
    }
    TryHostLog(record, message);
    record->TaskObject = 0;
    record->TaskWnd = 0;
    return 0;
  }
}

void RunTaskForHost(void* task_object, std::int32_t thread_number) noexcept {
  if (task_object == nullptr) return;  // its initialisation failed and said so
  try {
    RunTask(task_object, thread_number);
  } catch (...) {
    const TTaskRecord* record = static_cast<TRedirectTran*>(task_object)->HostRecord;
    std::string message;
    try {
      message = "[" + std::to_string(thread_number) + GBK("]号线程异常停止运行,异常信息:") +
                CurrentErrorMessage();
    } catch (...) {
    }
    TryHostLog(record, message);
  }
}

}  // namespace kestrel
