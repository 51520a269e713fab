#include "forward/DayFileSizeWatch.h"

#include "platform/FileSystem.h"
#include "platform/Gbk.h"

namespace kestrel {

void TDayFileSizeWatch::Check(const TTaskState& task) {
  const std::string* const files[] = {&task.RequestFileName, &task.AnswerFileName,
                                      &task.TargetFileName};
  for (std::size_t i = 0; i < reported_.size(); ++i) {
    const std::string& path = *files[i];
    if (reported_[i] || path.empty()) continue;
    if (platform::FileSizeOf(path) <= kDayFileWarningBytes) continue;
    reported_[i] = true;
    task.HostLog(kHostLogError, GBK("交换文件[") + path +
                                    GBK("]已超过900MB:文件锁区从1GiB(0x40000000)处开始,"
                                        "文件再增大,记录将落入锁区"));
  }
}

}  // namespace kestrel
