/*
 * Registers a factory that opens the service before handing it over; if Open throws, the
 * unique_ptr frees the service.
 */
#include "tuxedo/TuxedoResource.h"

#include <memory>

#include "db/U_ResourceManager.h"
#include "tuxedo/TuxedoService.h"

namespace kestrel {

void RegisterTuxedoService(TResourceManager& manager) {
  manager.RegisterClass<TTuxedoService>(TTuxedoService::kClassName, [](TResourceManager&) {
    auto service = std::make_unique<TTuxedoService>();
    service->Open();
    return service;
  });
}

}  // namespace kestrel
