// Makes the connection pool able to create a TTuxedoService.
//
// Thread safety: as TResourceManager::RegisterClass.
#pragma once

namespace kestrel {

class TResourceManager;

// Registers TTuxedoService::kClassName with `manager`: GetResource creates the
// service and opens it at once (an Open failure keeps nothing and is passed
// on); the manager closes it when it frees it.
void RegisterTuxedoService(TResourceManager& manager);

}  // namespace kestrel
