// Placeholder until this role is built: it only waits for the end of the run.
#include "forward/RoleWait.h"
#include "forward/Roles.h"

namespace kestrel {

void startDoRequest(TTaskState& task, int) { WaitUntilRoleEnds(task, true); }

}  // namespace kestrel
