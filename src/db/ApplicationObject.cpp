/*
 * Keeps one process-wide pointer in an atomic, so setting and reading it need no lock.
 */
#include "db/ApplicationObject.h"

#include <atomic>

namespace kestrel {
namespace {
std::atomic<void*> g_application{nullptr};
}  // namespace

void SetApplicationObject(void* application) { g_application.store(application); }
void* ApplicationObject() { return g_application.load(); }

}  // namespace kestrel
