// Placeholder until this role is built: it only waits for the end of the run.
#include "forward/RoleWait.h"
#include "forward/Roles.h"

namespace kestrel {

void MatchReplies(TTaskState& task, int) { WaitUntilRoleEnds(task, false); }

}  // namespace kestrel
