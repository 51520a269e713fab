// Which file a reply-file path has named, in the order the task has seen
// them: the client may remove its answer or target file and start it afresh
// (after its own restart, or an operator's recovery), and the new file's
// record numbers start at 1 again. A reply counts as written after a request
// when it comes from a later file than the one the request's count was
// noted on, or from the same file beyond that count.
//
// Thread safety: every method may be called from any thread (the readers,
// the matcher and the request writer share one per file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/Mutex.h"
#include "platform/ThreadAnnotations.h"

namespace kestrel {

class TReplyFileGenerations {
 public:
  // The generation of the file `file` holds, opened from `path` just now:
  // the last one's when it is that file, else the next. Nothing when `path`
  // names another file by now; the caller opens it again. Looked at under one
  // lock, so that generations follow the order in which the files came.
  std::optional<std::int32_t> Register(const platform::File& file, const std::string& path);
  // While the path names no file: the generation of the next one to come.
  std::int32_t Next();
  // A holder saw the file of `identity` leave the path: the next file is a
  // later one even if it gets the same identity (a number the system gives
  // again once the last handle has closed).
  void NoteGone(const platform::FileIdentity& identity);

 private:
  Mutex mutex_;
  platform::FileIdentity last_ GUARDED_BY(mutex_);
  std::int32_t last_generation_ GUARDED_BY(mutex_) = 0;
  bool gone_ GUARDED_BY(mutex_) = false;  // the path named no file at the last look
};

}  // namespace kestrel
