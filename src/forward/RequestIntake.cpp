// Placeholder until this role is built: it only waits for the end of the run.
#include "forward/RoleWait.h"
#include "forward/Roles.h"

namespace kestrel {

void OnQueryReceive(TTaskState&, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t) {}

}  // namespace kestrel
