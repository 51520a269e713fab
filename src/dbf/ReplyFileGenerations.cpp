/*
 * Numbers the successive files seen under one path by comparing file identities under a mutex.
 */
#include "dbf/ReplyFileGenerations.h"

namespace kestrel {

std::optional<std::int32_t> TReplyFileGenerations::Register(const platform::File& file,
                                                            const std::string& path) {
  MutexLock lock(mutex_);
  if (platform::PathNamesAnotherFile(file, path)) return std::nullopt;
  const platform::FileIdentity identity = platform::IdentityOf(file);
  if (gone_ || !(identity == last_)) {
    // The first file registered keeps generation 0; later ones count up from it.
    if (last_.known || gone_) ++last_generation_;
    last_ = identity;
    gone_ = false;
  }
  return last_generation_;
}

void TReplyFileGenerations::NoteGone(const platform::FileIdentity& identity) {
  MutexLock lock(mutex_);
  if (identity == last_) gone_ = true;
}

std::int32_t TReplyFileGenerations::Next() {
  MutexLock lock(mutex_);
  // Marking the file gone makes Register hand out the number returned here.
  if (!gone_ && last_.known) gone_ = true;
  return last_.known ? last_generation_ + 1 : last_generation_;
}

}  // namespace kestrel
