// The watch on the size of the day's exchange files, kept by the state
// monitor. Every lock of the exchange protocol lies at 1 GiB (0x40000000),
// beyond the data; a day file that grows into it puts records where the
// client's locks fall (on Windows such a lock blocks the task's reads of
// them). The host log says so once a file passes 900 MB, while there is
// still time to act.
//
// Thread safety: belongs to the state monitor's thread.
#pragma once

#include <array>
#include <cstdint>

#include "forward/TaskState.h"

namespace kestrel {

inline constexpr std::int64_t kDayFileWarningBytes = 900ll * 1024 * 1024;

class TDayFileSizeWatch {
 public:
  // Looks at the sizes of the request, answer and target files; the first
  // time one is past kDayFileWarningBytes, one host-log line (level 6).
  void Check(const TTaskState& task);

 private:
  std::array<bool, 3> reported_{};
};

}  // namespace kestrel
