// What the database routines take from the host record.
#pragma once

#include <cstdint>

#include "host/HostContract.h"

namespace kestrel {

// The task's serial number, as the signed number the host wrote.
inline std::int64_t TaskNumberOf(const TTaskRecord& record) {
  return static_cast<std::int64_t>(static_cast<std::intptr_t>(record.TaskNo));
}

}  // namespace kestrel
