// A task's hold on its exchange folders. Two tasks pointed at one folder
// would take each other's replies without a word, so each task locks a file
// of its own in every folder it uses ("kestrel-task.lock", holding its task
// number and the host's process id) and keeps the lock while it runs. The
// lock, not the file, counts: the system frees it when its holder ends,
// however it ends, and the file left behind is simply taken again. Two claims
// in one process exclude each other as two processes do.
//
// Thread safety: one claim belongs to one thread at a time (thread 1 of the
// task: start-up takes it, the stop gives it back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace kestrel {

inline constexpr char kFolderClaimFileName[] = "kestrel-task.lock";

class TExchangeFolderClaim {
 public:
  TExchangeFolderClaim() = default;
  TExchangeFolderClaim(const TExchangeFolderClaim&) = delete;
  TExchangeFolderClaim& operator=(const TExchangeFolderClaim&) = delete;

  // Gives back what is held, then claims every folder of `folders` for task
  // `task_no` (a folder named twice, or by two spellings, once), creating a
  // missing folder with its parents. Raises DbfError and holds nothing when a
  // folder is claimed already ("交换目录已被任务[%d]使用:" + the folder, with
  // the holder's task number) or its lock file cannot be made or opened.
  void Claim(const std::vector<std::string>& folders, std::int32_t task_no);
  void Release();
  bool Holds() const { return !held_.empty(); }

 private:
  struct Held {
    platform::File file;
    platform::FileIdentity identity;
  };
  std::vector<Held> held_;
};

}  // namespace kestrel
