#include "forward/RolePause.h"

#include <algorithm>

#include "host/ztTranCommon.h"
#include "platform/Clock.h"

namespace kestrel {
namespace {

// The longest slice of a pause between looks at the stop flags: a stop ends
// any pause within this, and a long pause wakes only this often.
constexpr std::uint32_t kStopCheckMs = 50;

}  // namespace

void PauseUnlessStopped(const TTaskState& task, std::uint32_t ms) {
  const std::uint32_t start = platform::GetTickCount();
  for (std::uint32_t elapsed = 0; elapsed < ms && !task.Stopped.load() && !task.WriterEnded.load();
       elapsed = platform::TicksSince(start)) {
    WaitWithMessages(std::min(ms - elapsed, kStopCheckMs));
  }
}

}  // namespace kestrel
