#include "dbf/ExchangeFolderClaim.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstdlib>

#include "dbf/DbfError.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Process.h"

namespace kestrel {
namespace {

// Far beyond the few bytes of text, as the exchange files' locks lie beyond
// their data: a holder's lock never keeps another task from reading whose it is.
constexpr std::uint64_t kClaimLockOffset = 0x40000000;
constexpr char kTaskNoKey[] = "TaskNo=";

// The holder's task number from its lock file; 0 when it cannot be read (a
// holder that has not written it yet).
std::int32_t HolderTaskNo(platform::File& file) {
  char text[64] = {};
  const std::int64_t got = file.ReadAt(0, text, sizeof text - 1);
  const std::string_view content(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (content.substr(0, sizeof kTaskNoKey - 1) != kTaskNoKey) return 0;
  return static_cast<std::int32_t>(std::strtol(text + sizeof kTaskNoKey - 1, nullptr, 10));
}

// Tells an operator who holds the folder. Written over the old text before
// the file is cut to it, so that a reader never finds it empty; a failed
// write leaves the claim as good (the lock is what counts).
void WriteHolder(platform::File& file, std::int32_t task_no) {
  const std::string text =
      fmt::sprintf("%s%d\r\nProcessId=%u\r\n", kTaskNoKey, task_no, platform::CurrentProcessId());
  if (file.WriteAt(0, text.data(), text.size()) == static_cast<std::int64_t>(text.size())) {
    file.Truncate(static_cast<std::int64_t>(text.size()));
  }
}

}  // namespace

void TExchangeFolderClaim::Claim(const std::vector<std::string>& folders, std::int32_t task_no) {
  Release();
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;  // an unset folder is the settings' fault, found there
    if (!platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
    const std::string path = platform::JoinPath(folder, kFolderClaimFileName);
    Held claim;
    try {
      claim.file = platform::File::Open(path, platform::FileMode::kOpenOrCreate,
                                        platform::FileShare::kDenyNone,
                                        platform::FileCreation::kOwnerAndGroup);
    } catch (const platform::FileError& e) {
      Release();
      throw DbfError(GBK("交换目录锁文件无法打开:") + e.what());
    }
    claim.identity = platform::IdentityOf(claim.file);
    const bool held_already = std::any_of(
        held_.begin(), held_.end(), [&](const Held& h) { return h.identity == claim.identity; });
    if (held_already) continue;
    if (!claim.file.TryLock(kClaimLockOffset, 1)) {
      const std::int32_t holder = HolderTaskNo(claim.file);
      Release();
      throw DbfError(fmt::sprintf(GBK("交换目录已被任务[%d]使用:"), holder) + folder);
    }
    WriteHolder(claim.file, task_no);
    held_.push_back(std::move(claim));
  }
}

void TExchangeFolderClaim::Release() {
  for (Held& claim : held_) claim.file.Unlock(kClaimLockOffset, 1);
  held_.clear();  // closing gives back what an unlock could not
}

}  // namespace kestrel
